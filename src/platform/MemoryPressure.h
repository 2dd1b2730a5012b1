// The system's low-memory warnings (GIO's memory monitor), for the application's
// memory-warning event. Main thread only; warnings arrive on the main thread.
#pragma once

#include <functional>

namespace platform {

class MemoryPressure {
  public:
    // Calls the handler on every low-memory warning from now on, replacing an earlier
    // handler; an empty function stops the calls. Systems without a monitor never call.
    static void onLowMemory(std::function<void()> handler);
};

}  // namespace platform
