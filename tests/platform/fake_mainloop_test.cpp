/*
 * While a FakeMainLoop is alive, MainLoop's post, timer and run calls, as well as Clock::now, work
 * against a virtual clock that starts at the given second. Timers fire only when advance or
 * runUntil moves that clock, each at its own due time and in due order. Once the fake is
 * destroyed, the real clock and GLib's loop serve again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "support/FakeMainLoop.h"

using platform::MainLoop;
using testing_support::FakeMainLoop;

TEST(FakeMainLoop, TimersFollowTheInjectedClock) {
    FakeMainLoop loop(1000.0);
    std::vector<std::string> fired;
    auto record = [&](std::string what) {
        return [&fired, what] {
            fired.push_back(what + "@" + std::to_string(int(platform::Clock::now())));
        };
    };
    MainLoop::postAfter(600, record("ten minutes"));
    MainLoop::postAfter(5, record("five"));
    const auto cancelled = MainLoop::postAfter(3, record("cancelled"));
    const auto tick = MainLoop::repeat(2, record("tick"));
    MainLoop::post(record("posted"));
    MainLoop::cancel(cancelled);

    // Only posted work runs here, and no virtual time passes.
    MainLoop::runUntilIdle();
    EXPECT_EQ(fired, std::vector<std::string>{"posted@1000"});
    // Moving the clock by 5 fires the repeat at 1002 and 1004, then the five-second timer at 1005;
    // the cancelled timer at 1003 never runs.
    loop.advance(5);
    EXPECT_EQ(fired,
              (std::vector<std::string>{"posted@1000", "tick@1002", "tick@1004", "five@1005"}));
    MainLoop::cancel(tick);
    fired.clear();
    // Waiting for a predicate moves time to the timer that makes it hold, not beyond.
    EXPECT_TRUE(MainLoop::runUntil([&] { return !fired.empty(); }, 3600));
    EXPECT_EQ(fired, std::vector<std::string>{"ten minutes@1600"});
    // A predicate that never holds uses up the whole 60 seconds, which leaves the clock at 1600 +
    // 60.
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 60));
    EXPECT_EQ(platform::Clock::now(), 1660.0);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(FakeMainLoop, PostedWorkRunsInOrderAndTheRealLoopComesBack) {
    std::vector<int> order;
    {
        FakeMainLoop loop;
        MainLoop::post([&] {
            order.push_back(1);
            MainLoop::post([&] { order.push_back(3); });
        });
        // A zero-delay timer still runs after all posted work, including work posted from inside a
        // callback.
        MainLoop::postAfter(0, [&] { order.push_back(4); });
        MainLoop::post([&] { order.push_back(2); });
        MainLoop::runUntilIdle();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    // Uninstalled: the real clock and GLib's loop again.
    EXPECT_GT(platform::Clock::now(), 1.7e9 + 1e6);
    bool ran = false;
    MainLoop::post([&] { ran = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return ran; }, 5));
}
