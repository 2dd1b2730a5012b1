/*
 * Installs itself as the MainLoop implementation and as the clock's source, keeping a virtual time
 * in now_ that moves only when a timer fires or when advance and runUntil jump to their end.
 * schedule_ orders timer ids by (due time, sequence) and timers_ maps each id back to its key and
 * task; add, cancel and fire keep both maps in step. Every run method repeats the same cycle:
 * drain posted rounds, then fire one timer due by its limit. Tasks run outside the lock, so they
 * may post, add or cancel.
 */
#include "support/FakeMainLoop.h"

#include <limits>

#include "platform/Clock.h"

namespace testing_support {

FakeMainLoop::FakeMainLoop(double startTime) : now_(startTime) {
    // setImpl returns the implementation it replaced, which the destructor restores after
    // resetting the clock.
    previous_ = platform::MainLoop::setImpl(this);
    platform::Clock::setSource([this] { return now(); });
}

FakeMainLoop::~FakeMainLoop() {
    platform::Clock::setSource({});
    platform::MainLoop::setImpl(previous_);
}

double FakeMainLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t FakeMainLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void FakeMainLoop::post(platform::MainLoop::Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

platform::MainLoop::TimerId FakeMainLoop::addTimer(double seconds, platform::MainLoop::Task task,
                                                   bool repeating) {
    // Written as !(seconds > 0) so that negative delays and NaN both become 0.
    if (!(seconds > 0)) seconds = 0;
    std::lock_guard lock(mutex_);
    const auto id = nextId_++;
    // sequence_ breaks ties: two timers due at now_+5 fire in the order they were added.
    const Key key{now_ + seconds, sequence_++};
    schedule_.emplace(key, id);
    timers_.emplace(id, std::make_pair(key, Timer{seconds, repeating, std::move(task)}));
    return id;
}

void FakeMainLoop::cancel(platform::MainLoop::TimerId id) {
    std::lock_guard lock(mutex_);
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    schedule_.erase(found->second.first);
    timers_.erase(found);
}

bool FakeMainLoop::runPosted() {
    // As GLib's loop does: one round runs only what was posted before it began.
    std::deque<platform::MainLoop::Task> round;
    {
        std::lock_guard lock(mutex_);
        round.swap(posted_);
    }
    for (auto& task : round) task();
    return !round.empty();
}

bool FakeMainLoop::fireNextTimerBy(double limit) {
    platform::MainLoop::Task task;
    platform::MainLoop::TimerId id = 0;
    {
        std::lock_guard lock(mutex_);
        if (schedule_.empty() || schedule_.begin()->first.first > limit) return false;
        const auto [key, timerId] = *schedule_.begin();
        schedule_.erase(schedule_.begin());
        id = timerId;
        // Time never goes backwards, so an overdue timer fires at the current time.
        if (key.first > now_) now_ = key.first;
        auto& [timerKey, timer] = timers_.at(id);
        if (timer.repeating) {
            // Runs its copy, so cancelling itself from inside is safe.
            task = timer.task;
            // The timer is rescheduled from the fire time. A zero interval becomes 0.001 s;
            // otherwise runUntilIdle, which fires everything due by now, would fire that timer
            // forever.
            timerKey = Key{now_ + (timer.interval > 0 ? timer.interval : 0.001), sequence_++};
            schedule_.emplace(timerKey, id);
        } else {
            task = std::move(timer.task);
            timers_.erase(id);
        }
    }
    task();
    return true;
}

void FakeMainLoop::runUntilIdle() {
    for (;;) {
        while (runPosted()) {
        }
        if (!fireNextTimerBy(now())) return;
    }
}

void FakeMainLoop::advance(double seconds) {
    const double end = now() + seconds;
    for (;;) {
        runUntilIdle();
        if (!fireNextTimerBy(end)) break;
    }
    std::lock_guard lock(mutex_);
    // Time ends at exactly the requested point, even when the last timer fired earlier or none
    // fired.
    if (now_ < end) now_ = end;
}

bool FakeMainLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    const double deadline = now() + timeoutSeconds;
    for (;;) {
        runUntilIdle();
        if (predicate()) return true;
        if (!fireNextTimerBy(deadline)) break;
    }
    {
        std::lock_guard lock(mutex_);
        if (now_ < deadline) now_ = deadline;
    }
    return predicate();
}

void FakeMainLoop::run() {
    quit_ = false;
    for (;;) {
        runUntilIdle();
        if (quit_) return;
        if (!fireNextTimerBy(std::numeric_limits<double>::infinity())) return;
    }
}

}  // namespace testing_support
