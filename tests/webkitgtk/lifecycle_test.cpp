// The window's life-cycle events reach the notification centre under the platform's
// names, once per change of state, and a close ends with "will terminate".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/webkitgtk/AppWindow.h"

using namespace platform;

TEST(AppWindowLifecycle, WindowEventsBecomeApplicationNotifications) {
    ASSERT_TRUE(AppWindow::initialize());
    AppWindow window("lifecycle", 200, 100);
    bool closeHandled = false;
    window.setCloseHandler([&] { closeHandled = true; });
    window.show();
    MainLoop::runFor(0.2);

    std::vector<std::string> seen;
    auto& center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::Token> tokens;
    for (const char* name :
         {kApplicationDidBecomeActive, kApplicationWillResignActive, kApplicationDidEnterBackground,
          kApplicationWillEnterForeground, kApplicationWillTerminate}) {
        tokens.push_back(center.addObserver(
            name, &window, [&](const Notification& n) { seen.push_back(n.name); }));
    }
    // Whatever focus Xvfb gave the window on showing, start from a known state.
    window.focusOut();
    seen.clear();

    window.focusIn();
    window.focusIn();  // no second announcement
    window.focusOut();
    window.focusIn();
    window.minimize();  // loses the user first, then goes to the background
    window.focusIn();   // a background window does not become active
    window.restore();
    window.focusIn();
    window.close();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closeHandled; }, 5));
    window.focusIn();  // nothing after termination

    std::vector<std::string> expected = {
        kApplicationDidBecomeActive,    kApplicationWillResignActive,
        kApplicationDidBecomeActive,    kApplicationWillResignActive,
        kApplicationDidEnterBackground, kApplicationWillEnterForeground,
        kApplicationDidBecomeActive,    kApplicationWillResignActive,
        kApplicationWillTerminate,
    };
    EXPECT_EQ(seen, expected);
    for (auto t : tokens) center.removeObserver(t);
}
