// The machine's main screen as the values reported about the device see it: its size in
// pixels. The windowed shell installs the display server's answer (GDK's primary
// monitor, from platform/webkitgtk); a program without a display, or one that installs
// nothing, has a screen of 0 × 0.
//
// pixelSize() may be called from any thread; installing happens on the main thread,
// before the library that reads it is used.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class MainScreen {
  public:
    virtual ~MainScreen();

    // Width and height in device pixels (the screen's points times its scale).
    virtual PixelSize pixelSize() const = 0;

    // The installed screen's size; 0 × 0 when none is installed.
    static PixelSize currentPixelSize();
    static void setShared(std::shared_ptr<MainScreen> screen);
};

}  // namespace platform
