// Hands records from any thread to the engine on the main thread, without waiting.
//
// Hand-overs are serialised under one lock, so the engine sees them in the order they
// were made; the engine's workEvent() runs later on the main run loop.
#pragma once

#include <mutex>

#include "analytics/engine/PADispatchEvent.h"

class PAWorkDispatch {
  public:
    static PAWorkDispatch& shared();

    void sendEvent(std::shared_ptr<PABaseEvent> record, std::int16_t type);
    void sendEvent(platform::Json object, std::int16_t type);
    // Main thread: passes the event to the engine.
    static void workWithEvent(const PADispatchEvent& event);

  private:
    PAWorkDispatch() = default;
    void send(PADispatchEvent event);

    std::mutex mutex_;
};
