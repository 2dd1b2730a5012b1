// The screen size reported about the device: nothing without a display, then the
// display's primary monitor, compared with the size of the whole screen (Xvfb has one
// monitor at scale 1, so the two agree).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/MainScreen.h"
#include "platform/webkitgtk/GdkMainScreen.h"

using namespace platform;

TEST(GdkMainScreen, ZeroWithoutADisplayThenThePrimaryMonitorInPixels) {
    {
        GdkMainScreen screen;  // GDK not opened yet: no display
        EXPECT_EQ(screen.pixelSize().width, 0);
        EXPECT_EQ(screen.pixelSize().height, 0);
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const int width = gdk_screen_get_width(gdk_screen_get_default());
    const int height = gdk_screen_get_height(gdk_screen_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_GT(width, 0);

    MainScreen::setShared(std::make_shared<GdkMainScreen>());
    EXPECT_EQ(MainScreen::currentPixelSize().width, width);
    EXPECT_EQ(MainScreen::currentPixelSize().height, height);
    MainScreen::setShared(nullptr);
    EXPECT_EQ(MainScreen::currentPixelSize().width, 0);
}
