// The main screen as GDK sees it: the display's primary monitor (the first monitor when
// the display names none), its geometry times its scale factor; 0 × 0 without a display.
//
// Created on the main thread, where it reads GDK and reads again whenever the display's
// monitors change; pixelSize() hands the last reading to any thread.
#pragma once

#include <gdk/gdk.h>

#include <mutex>

#include "platform/MainScreen.h"

namespace platform {

class GdkMainScreen : public MainScreen {
  public:
    GdkMainScreen();
    ~GdkMainScreen() override;
    GdkMainScreen(const GdkMainScreen&) = delete;
    GdkMainScreen& operator=(const GdkMainScreen&) = delete;

    PixelSize pixelSize() const override;

    // The default display's primary monitor in pixels now. Main thread.
    static PixelSize readPrimaryMonitor();

  private:
    static void onMonitorsChanged(GdkScreen* screen, gpointer self);
    void refresh();

    mutable std::mutex mutex_;
    PixelSize size_;
    GdkScreen* screen_ = nullptr;
    gulong monitorsChanged_ = 0;
    gulong sizeChanged_ = 0;
};

}  // namespace platform
