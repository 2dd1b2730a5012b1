// Injectable wall clock and random source, so tests can move time and fix draws.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class Clock {
  public:
    // Wall time in seconds since 1970.
    static double now();
    // Monotonic seconds, for measuring durations.
    static double monotonic();
    // Replaces the wall clock; an empty function restores the real one.
    static void setSource(std::function<double()> source);
    // The source set, or an empty function for the system clock.
    static std::function<double()> source();
};

class Random {
  public:
    static std::uint32_t next();                        // uniform 32-bit draw
    static std::uint32_t uniform(std::uint32_t bound);  // in [0, bound)
    static void setSource(std::function<std::uint32_t()> source);
};

}  // namespace platform
