// The application's one window: GTK set-up, a top-level window holding the real web
// view under an overlay for the shell's own screens, and the application life-cycle events it sees, posted on
// NotificationCenter::defaultCenter() as the platform's application notifications:
// focus in / out -> did become active / will resign active; minimise / restore -> did
// enter background / will enter foreground; close -> will terminate (then the close
// handler runs; by default it quits the main loop). When run() returns for any other
// reason (the loop was quit), will terminate is posted then, so it comes exactly once.
//
// Main thread only. run() and quit() drive platform::MainLoop on GLib's default
// context, which GTK and WebKitGTK dispatch on.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/webkitgtk/GtkWebView.h"
#include "platform/webkitgtk/OverlayScreen.h"

namespace platform {

class AppWindow {
  public:
    // Initialises GTK once per process; false when there is no display.
    static bool initialize(int* argc = nullptr, char*** argv = nullptr);

    explicit AppWindow(const std::string& title = "hybridshell", int width = 800, int height = 600);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GtkWebView& webView() { return *webView_; }
    GtkWidget* window() const { return window_; }
    // The screens drawn over the web view (splash, notices), the keyboard watch and
    // browser windows; attached under the web view for plugins to find.
    OverlayScreen& screen() { return *screen_; }

    void show();
    // Runs the main loop until quit() (or a close whose handler quits), then posts will
    // terminate unless a close already did.
    void run();
    void quit();

    // What happens after "will terminate" was posted for a close; the default quits the
    // main loop.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    bool isActive() const { return active_; }
    bool isInBackground() const { return background_; }

    // The window manager's part, for tests and tools. minimize() and restore() ask GTK
    // to (de)iconify and also deliver the window-state event a window manager would
    // send back; focusIn() and focusOut() deliver the focus-change event. Both go
    // through the same handlers as real events (Xvfb without a window manager honours
    // neither request), and a state already reached is not announced twice. close() is
    // GTK's own close: the window gets its delete event on a later main-loop pass.
    void focusIn();
    void focusOut();
    void minimize();
    void restore();
    void close();

  private:
    void terminate();
    static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);

    void setActive(bool active);
    void setBackground(bool background);
    void sendFocusChange(bool in);
    void sendWindowState(bool iconified);

    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    std::unique_ptr<GtkWebView> webView_;
    std::unique_ptr<OverlayScreen> screen_;
    std::function<void()> closeHandler_;
    bool active_ = false;
    bool background_ = false;
    bool terminated_ = false;
};

}  // namespace platform
