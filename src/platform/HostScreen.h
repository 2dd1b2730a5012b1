// What a host web view's window offers the shell's own screens: the overlay layer over
// the web view, the on-screen keyboard's settings, second browser windows, and handing
// a URL to the desktop's default application. The window that shows a host web view
// attaches itself here under that view, and plugins find it through their web view.
//
// Main thread only. The window outlives its attachment: it detaches before it goes.
// Implementations: platform/webkitgtk (AppWindow) and tests/support (recording double).
#pragma once

#include <memory>
#include <string>

#include "platform/BrowserWindow.h"
#include "platform/OverlayLayer.h"

namespace platform {

class WebView;

// Posted by the platform on the default centre when the on-screen keyboard is about to
// appear or go; userInfo carries "height" (points, the keyboard's end frame in the host
// view) and the frame as "x", "y", "width".
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";

class HostScreen {
  public:
    virtual ~HostScreen() = default;

    virtual OverlayLayer& overlayLayer() = 0;

    // The keyboard's height when the application says an on-screen keyboard is in use
    // (0: only when the desktop has one switched on).
    virtual void setOnScreenKeyboardHeight(double points) = 0;

    // A new, hidden browser window, modal to this one when shown.
    virtual std::unique_ptr<BrowserWindow> newBrowserWindow() = 0;
    // Deletes cookies of the browser windows' store (only session cookies when asked);
    // done runs on the main thread when they are gone. The application's own are kept.
    virtual void clearCookies(bool sessionOnly, std::function<void()> done) = 0;
    // Opens the URL in the desktop's default application for it; false when none.
    virtual bool openInSystem(const std::string& url) = 0;

    // Registry: the screen showing a web view.
    static void attach(const WebView* view, HostScreen* screen);
    static void detach(const WebView* view);
    static HostScreen* of(const WebView* view);
};

}  // namespace platform
