/*
 * Clock and Random share one process-wide state that is never freed, guarded by a single mutex.
 * Each accessor takes the lock, uses an injected source if one is set, and otherwise falls back to
 * the system clock or a seeded engine. Setting an empty function restores the default.
 */
#include "platform/Clock.h"

#include <chrono>
#include <mutex>
#include <random>

namespace platform {
namespace {

struct ClockState {
    std::mutex mutex;
    std::function<double()> wall;
    std::function<std::uint32_t()> random;
    // A Mersenne Twister seeded once from random_device, the first time the state is created.
    std::mt19937 engine{std::random_device{}()};
};

ClockState& state() {
    static ClockState* s = new ClockState();
    return *s;
}

}  // namespace

double Clock::now() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // The injected source runs while the mutex is held, so it must not call Clock or Random
        // itself; the mutex is not recursive.
        if (s.wall) return s.wall();
    }
    using namespace std::chrono;
    // The lock is released before reading the system clock, in seconds as a double.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double Clock::monotonic() {
    using namespace std::chrono;
    // Never overridden by setSource, so measured durations stay real when a test moves the wall
    // clock.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Clock::setSource(std::function<double()> source) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.wall = std::move(source);
}

std::function<double()> Clock::source() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.wall;
}

std::uint32_t Random::next() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.random) return s.random();
    return static_cast<std::uint32_t>(s.engine());
}

std::uint32_t Random::uniform(std::uint32_t bound) {
    if (bound == 0) return 0;
    // Rejection sampling keeps the draw uniform for bounds that do not divide 2^32.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    std::uint32_t r;
    do {
        r = next();
    } while (r >= limit);
    return r % bound;
}

void Random::setSource(std::function<std::uint32_t()> source) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.random = std::move(source);
}

}  // namespace platform
