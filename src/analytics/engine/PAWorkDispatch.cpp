#include "analytics/engine/PAWorkDispatch.h"

#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "platform/MainLoop.h"

PAWorkDispatch& PAWorkDispatch::shared() {
    return PAInstance<PAWorkDispatch>::get([] { return new PAWorkDispatch(); });
}

void PAWorkDispatch::sendEvent(std::shared_ptr<PABaseEvent> record, std::int16_t type) {
    send(PADispatchEvent{type, std::move(record), nullptr});
}

void PAWorkDispatch::sendEvent(platform::Json object, std::int16_t type) {
    send(PADispatchEvent{type, nullptr, std::move(object)});
}

// One pass of the loop per event, each taking the oldest: the order stays the order of
// hand-over, and a pass whose event drain() took already does nothing.
void PAWorkDispatch::send(PADispatchEvent event) {
    if (!PulseConfig::analyticsEnabled()) return;  // analytics is switched off: nothing is recorded
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    // The pass asks for the instance when it runs: a context that ended meanwhile took
    // its events with it.
    platform::MainLoop::post([] {
        PADispatchEvent next;
        if (shared().takeNext(next)) workWithEvent(next);
    });
}

bool PAWorkDispatch::takeNext(PADispatchEvent& event) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    event = std::move(waiting_.front());
    waiting_.pop_front();
    return true;
}

void PAWorkDispatch::drain() {
    for (PADispatchEvent next; takeNext(next);) workWithEvent(next);
}

void PAWorkDispatch::workWithEvent(const PADispatchEvent& event) {
    PulseInternal::shared().workEvent(event);
}
