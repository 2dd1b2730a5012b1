/*
 * Tests the main-loop and queue primitives. MainLoop runs posted tasks and timers on the main
 * thread, while DispatchQueue works in the background. OperationQueue caps how many operations run
 * at once. SerialQueue runs tasks one at a time and in order, on a thread that may stop when idle
 * and restart later. Each test posts work, drives or waits on the loop or queue, and then checks
 * order, overlap or the running thread.
 */
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"

using platform::DispatchQueue;
using platform::MainLoop;
using platform::OperationQueue;
using platform::SerialQueue;

TEST(MainLoop, PostsRunInOrderFromAnyThread) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) MainLoop::post([&, i] { order.push_back(i); });
    // The thread is joined before the loop runs, so its post comes after the three from the main
    // thread.
    std::thread([&] { MainLoop::post([&] { order.push_back(3); }); }).join();
    MainLoop::runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(MainLoop, WorkPostedDuringADispatchWaitsForALaterPass) {
    // A task that re-posts itself must let other sources run in between: a timer that
    // is already due runs long before a thousand passes, however fast they go.
    int passes = 0;
    bool timerRan = false;
    // The task re-posts itself until it has run 1000 times or sees that the timer has fired.
    std::function<void()> again = [&] {
        if (++passes < 1000 && !timerRan) MainLoop::post(again);
    };
    MainLoop::post(again);
    // A zero delay makes the timer due at once, so it competes with the re-posted task.
    MainLoop::postAfter(0, [&] { timerRan = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return timerRan; }, 5));
    MainLoop::runUntilIdle();  // the last re-post sees the timer and stops
    // Fewer than 1000 passes shows the timer ran between passes rather than after all of them.
    EXPECT_LT(passes, 1000);
}

TEST(MainLoop, BackgroundThreadsAreNotMain) {
    EXPECT_TRUE(MainLoop::isMainThread());
    std::atomic<bool> onMain{true};
    DispatchQueue::globalAsync([&] { onMain = MainLoop::isMainThread(); });
    DispatchQueue::waitForGlobalIdle();
    EXPECT_FALSE(onMain);
}

TEST(MainLoop, CancelledTimerNeverFires) {
    bool fired = false;
    // The 10 ms timer is cancelled before its due time, and runFor(0.05) then runs well past that
    // time.
    auto id = MainLoop::postAfter(0.01, [&] { fired = true; });
    MainLoop::cancel(id);
    MainLoop::runFor(0.05);
    EXPECT_FALSE(fired);
}

TEST(OperationQueue, NeverRunsMoreThanItsLimit) {
    OperationQueue queue(2);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 16; ++i) {
        queue.addOperation([&] {
            int now = ++running;
            int p = peak.load();
            // On failure compare_exchange_weak reloads p, and the loop stops once peak is at least
            // now.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
            ++done;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done, 16);
    EXPECT_LE(peak, 2);
    // No operation stays counted once the wait returns.
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrderAcrossIdleRestarts) {
    // A short linger, so the queue's thread ends between the two rounds and restarts.
    SerialQueue queue(std::chrono::milliseconds(1));
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    auto submit = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            queue.async([&, i] {
                if (++running > 1) overlapped = true;
                // isCurrent is true inside a task and false on the test thread afterwards.
                EXPECT_TRUE(queue.isCurrent());
                order.push_back(i);
                --running;
            });
        }
    };
    submit(0, 50);
    queue.waitUntilIdle();
    // 20 ms is far longer than the 1 ms linger, so the second round starts on a fresh thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    submit(50, 100);
    queue.waitUntilIdle();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructorRunsWhatWasSubmitted) {
    std::atomic<int> done{0};
    {
        SerialQueue queue;
        for (int i = 0; i < 10; ++i) {
            queue.async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++done;
            });
        }
    }
    // Destroying the queue runs all ten submitted tasks before the scope exits.
    EXPECT_EQ(done, 10);
}
