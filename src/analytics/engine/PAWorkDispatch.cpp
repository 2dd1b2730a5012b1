#include "analytics/engine/PAWorkDispatch.h"

#include "analytics/engine/PulseInternal.h"
#include "platform/MainLoop.h"

PAWorkDispatch& PAWorkDispatch::shared() {
    static PAWorkDispatch* d = new PAWorkDispatch();
    return *d;
}

void PAWorkDispatch::sendEvent(std::shared_ptr<PABaseEvent> record, std::int16_t type) {
    send(PADispatchEvent{type, std::move(record), nullptr});
}

void PAWorkDispatch::sendEvent(platform::Json object, std::int16_t type) {
    send(PADispatchEvent{type, nullptr, std::move(object)});
}

void PAWorkDispatch::send(PADispatchEvent event) {
    std::lock_guard lock(mutex_);
    platform::MainLoop::post([event = std::move(event)] { workWithEvent(event); });
}

void PAWorkDispatch::workWithEvent(const PADispatchEvent& event) {
    PulseInternal::shared().workEvent(event);
}
