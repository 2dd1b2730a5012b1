// The host window's screen services on GTK: an overlay layer (GtkOverlay over the web
// view) for the splash image, spinners and notices, with real fades; the keyboard
// watch, which posts will-show / will-hide when an editable element of the page gains
// or loses focus while an on-screen keyboard is in use (the desktop's screen-keyboard
// setting, or a height the application gives); second browser windows modal to the
// host window; the shared cookie store; and the desktop's default applications.
//
// Main thread only. Owned by the window, which attaches it under its web view.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/HostScreen.h"
#include "platform/webkitgtk/GtkWebView.h"

namespace platform {

class OverlayScreen : public HostScreen, public OverlayLayer {
  public:
    // overlay holds the web view as its main child; window is the top-level window.
    OverlayScreen(GtkWindow* window, GtkOverlay* overlay, GtkWebView& webView);
    ~OverlayScreen() override;
    OverlayScreen(const OverlayScreen&) = delete;
    OverlayScreen& operator=(const OverlayScreen&) = delete;

    // HostScreen
    OverlayLayer& overlayLayer() override { return *this; }
    void setOnScreenKeyboardHeight(double points) override { keyboardHeight_ = points; }
    std::unique_ptr<BrowserWindow> newBrowserWindow() override;
    void clearCookies(bool sessionOnly, std::function<void()> done) override;
    bool openInSystem(const std::string& url) override;

    // OverlayLayer
    Size viewSize() const override;
    double scale() const override;
    Size measureText(const std::string& text, double pointSize, bool bold,
                     Size constraint) const override;
    std::optional<Size> imageSize(const std::string& path) const override;
    ItemId addNotice(const NoticeBox& box) override;
    ItemId addImage(const std::string& path, Rect frame) override;
    ItemId addSpinner(SpinnerStyle style, Point center) override;
    void setFrame(ItemId item, Rect frame) override;
    void setOpacity(ItemId item, double opacity) override;
    void animateOpacity(ItemId item, double opacity, double seconds, AnimationCurve curve,
                        std::function<void()> done) override;
    void setTapHandler(ItemId item, std::function<void()> handler) override;
    void setBlocksInput(ItemId item, bool blocks) override;
    void remove(ItemId item) override;
    void setResizeHandler(std::function<void()> handler) override;

    // Whether the desktop says an on-screen keyboard is switched on.
    static bool desktopScreenKeyboardEnabled();

  private:
    struct Item;

    ItemId add(std::unique_ptr<Item> item, Rect frame);
    Item* find(ItemId id) const;
    void place(Item& item, Rect frame);
    void onKeyboardMessage(const std::string& body);
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer item);
    static gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer item);
    static gboolean onTick(gpointer item);
    static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);

    GtkWindow* window_;
    GtkOverlay* overlay_;
    GtkWebView& webView_;
    std::map<ItemId, std::unique_ptr<Item>> items_;
    ItemId next_ = 1;
    double keyboardHeight_ = 0;
    bool keyboardShown_ = false;
    std::function<void()> resize_;
    Size lastSize_;
    std::shared_ptr<OverlayScreen*> lifeline_ = std::make_shared<OverlayScreen*>(this);
};

}  // namespace platform
