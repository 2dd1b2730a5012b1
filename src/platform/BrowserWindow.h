// A second browser window: its own web view under a toolbar (close button, back,
// forward, a spinner) and an address line. Created hidden; present() shows it modal to
// the window that made it, dismiss() takes it away. The owner's controller decides what
// the window shows; the window reports the user's taps.
//
// Main thread only. Implementations: platform/webkitgtk (a GTK window with a second
// WebKitWebView) and tests/support (a recording double over a scripted web view).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/WebView.h"

namespace platform {

class BrowserWindow {
  public:
    enum class Button { Close, Back, Forward };

    virtual ~BrowserWindow() = default;

    virtual WebView& webView() = 0;

    virtual void setLocationBarVisible(bool visible) = 0;
    virtual void setToolbarVisible(bool visible, bool atTop) = 0;
    // The close button's caption; nothing for the desktop's own "Done".
    virtual void setCloseButtonTitle(const std::optional<std::string>& title) = 0;
    virtual void setAddressText(const std::string& text) = 0;
    virtual void setNavigationEnabled(bool back, bool forward) = 0;
    virtual void setSpinning(bool spinning) = 0;
    // Whether the user may scroll past the page's edges (no effect where the view never
    // bounces).
    virtual void setBounces(bool bounces) = 0;

    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;

    virtual void present() = 0;
    virtual void dismiss() = 0;
    virtual bool isPresented() const = 0;

    // Taps on the toolbar's buttons (and the window manager's close, as Close).
    virtual void setButtonHandler(std::function<void(Button)> handler) = 0;
};

}  // namespace platform
