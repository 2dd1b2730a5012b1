// A second browser window on GTK: a top-level window, modal to its parent when shown,
// holding its own real web view, an address line and a black toolbar (close, back,
// forward, a spinner) at the bottom or the top. The web view lives in the browser's own
// web context (WebContext::browser()), apart from the application's pages and files.
//
// Main thread only. Created hidden; closing it through the window manager is a tap on
// the close button, and the window stays until its owner destroys it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/BrowserWindow.h"
#include "platform/webkitgtk/GtkWebView.h"

namespace platform {

class GtkBrowserWindow : public BrowserWindow {
  public:
    explicit GtkBrowserWindow(GtkWindow* parent);
    ~GtkBrowserWindow() override;
    GtkBrowserWindow(const GtkBrowserWindow&) = delete;
    GtkBrowserWindow& operator=(const GtkBrowserWindow&) = delete;

    GtkWidget* window() const { return window_; }

    WebView& webView() override { return *webView_; }
    void setLocationBarVisible(bool visible) override;
    void setToolbarVisible(bool visible, bool atTop) override;
    void setCloseButtonTitle(const std::optional<std::string>& title) override;
    void setAddressText(const std::string& text) override;
    void setNavigationEnabled(bool back, bool forward) override;
    void setSpinning(bool spinning) override;
    void setBounces(bool bounces) override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void present() override;
    void dismiss() override;
    bool isPresented() const override { return presented_; }
    void setButtonHandler(std::function<void(Button)> handler) override {
        handler_ = std::move(handler);
    }

  private:
    static void onButton(GtkButton* button, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    void press(Button button);
    void updateVisibility();

    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* toolbar_ = nullptr;
    GtkWidget* address_ = nullptr;
    GtkWidget* closeButton_ = nullptr;
    GtkWidget* backButton_ = nullptr;
    GtkWidget* forwardButton_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    std::unique_ptr<GtkWebView> webView_;
    std::function<void(Button)> handler_;
    bool locationVisible_ = true;
    bool toolbarVisible_ = true;
    bool toolbarAtTop_ = false;
    bool spinning_ = false;
    bool presented_ = false;
};

}  // namespace platform
