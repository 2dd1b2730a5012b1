// A host screen for tests: an overlay layer that records its items and holds their
// animations until the test finishes them, a keyboard height setter, browser windows
// over scripted web views, and a cookie store and system opener that only record.
//
// Main thread only. Text is measured as 7 points a character and 16 points a line.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/HostScreen.h"
#include "support/ScriptedWebView.h"

namespace testing_support {

class RecordingBrowserWindow;

class RecordingScreen : public platform::HostScreen, public platform::OverlayLayer {
  public:
    struct Item {
        std::string kind;  // "notice", "image", "spinner"
        platform::NoticeBox notice;
        std::string imagePath;
        platform::SpinnerStyle spinner = platform::SpinnerStyle::Gray;
        platform::Rect frame;
        double opacity = 1;
        bool blocksInput = false;
        std::function<void()> tap;
        // The running animation: target opacity, duration, curve and completion.
        bool animating = false;
        double target = 0;
        double seconds = 0;
        platform::AnimationCurve curve = platform::AnimationCurve::Linear;
        std::function<void()> done;
    };

    // Attaches itself under the view; detaches when destroyed.
    explicit RecordingScreen(const platform::WebView* view, platform::Size size = {800, 600});
    ~RecordingScreen() override;

    // Items on the layer now, by id.
    const std::map<ItemId, Item>& items() const { return items_; }
    const Item* item(ItemId id) const;
    // The first item of a kind, or null.
    const Item* firstOf(const std::string& kind) const;
    std::size_t countOf(const std::string& kind) const;
    // Completes every running animation (also those started by the completions).
    void finishAnimations();
    void tap(ItemId id);
    void setViewSize(platform::Size size) { size_ = size; }
    void setScale(double scale) { scale_ = scale; }
    // Image sizes by path; other paths are not images.
    void setImageSize(const std::string& path, platform::Size size) { images_[path] = size; }

    double keyboardHeight() const { return keyboardHeight_; }
    const std::vector<std::string>& openedInSystem() const { return opened_; }
    void setOpensInSystem(bool opens) { opens_ = opens; }
    const std::vector<std::string>& cookieClears() const { return cookieClears_; }
    // Browser windows made so far (they may be gone: null then).
    RecordingBrowserWindow* lastBrowserWindow() const { return lastWindow_; }
    int browserWindowsMade() const { return windowsMade_; }
    void forgetWindow(RecordingBrowserWindow* window);

    // HostScreen
    platform::OverlayLayer& overlayLayer() override { return *this; }
    void setOnScreenKeyboardHeight(double points) override { keyboardHeight_ = points; }
    std::unique_ptr<platform::BrowserWindow> newBrowserWindow() override;
    void clearCookies(bool sessionOnly, std::function<void()> done) override;
    bool openInSystem(const std::string& url) override;

    // OverlayLayer
    platform::Size viewSize() const override { return size_; }
    double scale() const override { return scale_; }
    platform::Size measureText(const std::string& text, double pointSize, bool bold,
                               platform::Size constraint) const override;
    std::optional<platform::Size> imageSize(const std::string& path) const override;
    ItemId addNotice(const platform::NoticeBox& box) override;
    ItemId addImage(const std::string& path, platform::Rect frame) override;
    ItemId addSpinner(platform::SpinnerStyle style, platform::Point center) override;
    void setFrame(ItemId item, platform::Rect frame) override;
    void setOpacity(ItemId item, double opacity) override;
    void animateOpacity(ItemId item, double opacity, double seconds, platform::AnimationCurve curve,
                        std::function<void()> done) override;
    void setTapHandler(ItemId item, std::function<void()> handler) override;
    void setBlocksInput(ItemId item, bool blocks) override;
    void remove(ItemId item) override;
    void setResizeHandler(std::function<void()> handler) override { resize_ = std::move(handler); }
    // Changes the view's size as a window resize does.
    void resize(platform::Size size) {
        size_ = size;
        if (resize_) resize_();
    }
    bool hasResizeHandler() const { return static_cast<bool>(resize_); }

  private:
    ItemId add(Item item);

    const platform::WebView* view_;
    platform::Size size_;
    double scale_ = 1;
    std::map<ItemId, Item> items_;
    std::function<void()> resize_;
    std::map<std::string, platform::Size> images_;
    ItemId next_ = 1;
    double keyboardHeight_ = 0;
    bool opens_ = true;
    std::vector<std::string> opened_;
    std::vector<std::string> cookieClears_;
    RecordingBrowserWindow* lastWindow_ = nullptr;
    int windowsMade_ = 0;
};

// A browser window over a scripted web view; records what the controller set.
class RecordingBrowserWindow : public platform::BrowserWindow {
  public:
    explicit RecordingBrowserWindow(RecordingScreen* screen) : screen_(screen) {}
    ~RecordingBrowserWindow() override;

    ScriptedWebView& scriptedWebView() { return view_; }
    void forgetScreen() { screen_ = nullptr; }
    void press(Button button) {
        if (handler_) handler_(button);
    }

    bool locationBarVisible = true;
    bool toolbarVisible = true;
    bool toolbarAtTop = false;
    std::optional<std::string> closeTitle;
    std::string addressText;
    bool spinning = false;
    bool bounces = true;
    bool backEnabled = false;
    bool forwardEnabled = false;
    bool presented = false;
    int presentCount = 0;
    int dismissCount = 0;

    platform::WebView& webView() override { return view_; }
    void setLocationBarVisible(bool visible) override { locationBarVisible = visible; }
    void setToolbarVisible(bool visible, bool atTop) override {
        toolbarVisible = visible;
        toolbarAtTop = atTop;
    }
    void setCloseButtonTitle(const std::optional<std::string>& title) override {
        closeTitle = title;
    }
    void setAddressText(const std::string& text) override { addressText = text; }
    void setNavigationEnabled(bool back, bool forward) override {
        backEnabled = back;
        forwardEnabled = forward;
    }
    void setSpinning(bool on) override { spinning = on; }
    void setBounces(bool on) override { bounces = on; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void goBack() override {}
    void goForward() override {}
    void present() override {
        presented = true;
        ++presentCount;
    }
    void dismiss() override {
        presented = false;
        ++dismissCount;
    }
    bool isPresented() const override { return presented; }
    void setButtonHandler(std::function<void(Button)> handler) override {
        handler_ = std::move(handler);
    }

  private:
    RecordingScreen* screen_;
    ScriptedWebView view_;
    std::function<void(Button)> handler_;
};

}  // namespace testing_support
