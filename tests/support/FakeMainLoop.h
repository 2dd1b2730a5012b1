// A main loop for tests whose time is the injectable clock's: while installed, it runs
// every platform::MainLoop call, and platform::Clock::now() reads its own time. Posted
// work runs first-in first-out; timers fire in the order they fall due when the test
// moves time on (advance(), or runFor() and runUntil(), which move time instead of
// waiting for it), so a test of a ten-minute timer takes no time at all.
//
// Main thread only, except post(), which any thread may call. Installed by its
// constructor and removed by its destructor (which restores the real clock).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/MainLoop.h"

namespace testing_support {

class FakeMainLoop : public platform::MainLoop::Impl {
  public:
    explicit FakeMainLoop(double startTime = 1'700'000'000.0);
    ~FakeMainLoop() override;
    FakeMainLoop(const FakeMainLoop&) = delete;
    FakeMainLoop& operator=(const FakeMainLoop&) = delete;

    double now() const;
    // Moves time on by the seconds, running posted work and each timer as it falls due.
    void advance(double seconds);
    std::size_t pendingTimers() const;

    void post(platform::MainLoop::Task task) override;
    platform::MainLoop::TimerId addTimer(double seconds, platform::MainLoop::Task task,
                                         bool repeating) override;
    void cancel(platform::MainLoop::TimerId id) override;
    // Runs until quit(), moving time to each next timer; returns at once when nothing
    // is left to run.
    void run() override;
    void quit() override { quit_ = true; }
    // Runs posted work and the timers already due, without moving time.
    void runUntilIdle() override;
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) override;
    void runFor(double seconds) override { advance(seconds); }

  private:
    struct Timer {
        double interval;
        bool repeating;
        platform::MainLoop::Task task;
    };
    // Due time and sequence number, so timers due together fire in the order made.
    using Key = std::pair<double, std::uint64_t>;

    bool runPosted();
    // Fires the earliest timer due by `limit`, moving time to it; false when none is.
    bool fireNextTimerBy(double limit);

    mutable std::mutex mutex_;
    std::deque<platform::MainLoop::Task> posted_;
    double now_;
    std::uint64_t sequence_ = 0;
    platform::MainLoop::TimerId nextId_ = 1;
    std::map<Key, platform::MainLoop::TimerId> schedule_;
    std::map<platform::MainLoop::TimerId, std::pair<Key, Timer>> timers_;
    bool quit_ = false;
    platform::MainLoop::Impl* previous_ = nullptr;
};

}  // namespace testing_support
