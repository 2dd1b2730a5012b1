// Hands records from any thread to the engine on the main thread, without waiting.
//
// Hand-overs are serialised under one lock, so the engine sees them in the order they
// were made; the engine's workEvent() runs later on the main run loop, or at once for
// everything still waiting when the app terminates (drain()), since the loop runs no
// more after that.
#pragma once

#include <deque>
#include <mutex>

#include "analytics/engine/PADispatchEvent.h"

class PAWorkDispatch {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PAWorkDispatch& shared();

    void sendEvent(std::shared_ptr<PABaseEvent> record, std::int16_t type);
    void sendEvent(platform::Json object, std::int16_t type);
    // Main thread: passes the event to the engine.
    static void workWithEvent(const PADispatchEvent& event);
    // Main thread: passes every waiting event to the engine now, in order (also those
    // handed over meanwhile); the loop's later passes find nothing left to do.
    void drain();

  private:
    PAWorkDispatch() = default;
    void send(PADispatchEvent event);
    // The oldest waiting event, taken; false when none waits.
    bool takeNext(PADispatchEvent& event);

    std::mutex mutex_;
    std::deque<PADispatchEvent> waiting_;
};
