// The browser window's controller: its own web view (with a load tracker), the toolbar
// and address line as the options say, navigation under the shared user-agent lock,
// and the window's load events forwarded to its navigation delegate (the plugin).
//
// Main thread only. Owned by the plugin; the window it drives is the platform's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserWindow.h"
#include "platform/WebView.h"
#include "plugins/in-app-browser/HSInAppBrowserOptions.h"

class HSWebViewDelegate;

// What the window tells the plugin.
class HSInAppBrowserNavigationDelegate {
  public:
    virtual ~HSInAppBrowserNavigationDelegate() = default;
    virtual bool browserShouldStartLoad(const platform::URLRequest& request) = 0;
    virtual void browserDidStartLoad() = 0;
    virtual void browserDidFinishLoad(const std::string& currentURL) = 0;
    virtual void browserDidFailLoad(const std::string& currentURL,
                                    const platform::WebError& error) = 0;
    virtual void browserExit() = 0;
};

class HSInAppBrowserViewController : public platform::WebViewDelegate {
  public:
    HSInAppBrowserViewController(std::unique_ptr<platform::BrowserWindow> window,
                                 std::string userAgent, std::string prevUserAgent,
                                 HSInAppBrowserOptions options);
    ~HSInAppBrowserViewController() override;
    HSInAppBrowserViewController(const HSInAppBrowserViewController&) = delete;
    HSInAppBrowserViewController& operator=(const HSInAppBrowserViewController&) = delete;

    void setNavigationDelegate(HSInAppBrowserNavigationDelegate* delegate) {
        navigationDelegate_ = delegate;
    }
    platform::BrowserWindow& window() { return *window_; }
    platform::WebView& webView() { return window_->webView(); }
    const std::string& currentURL() const { return currentURL_; }

    void applyOptions(const HSInAppBrowserOptions& options);
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::string& position);
    void setCloseButtonTitle(const std::string& title);
    void navigateTo(const std::string& url);
    // Releases the user-agent lock, tells the delegate, and leaves the dismissal to it.
    void close();
    void goBack();
    void goForward();

    std::int64_t userAgentLockToken() const { return userAgentLockToken_; }

    // platform::WebViewDelegate, behind the load tracker.
    bool shouldStartLoad(platform::WebView& view, const platform::URLRequest& request,
                         platform::NavigationType type, bool isMainFrame) override;
    void didStartLoad(platform::WebView& view) override;
    void didFinishLoad(platform::WebView& view) override;
    void didFailLoad(platform::WebView& view, const platform::WebError& error) override;

  private:
    void updateButtons();
    void load(const std::string& url);

    std::unique_ptr<platform::BrowserWindow> window_;
    std::unique_ptr<HSWebViewDelegate> webViewDelegate_;
    HSInAppBrowserNavigationDelegate* navigationDelegate_ = nullptr;
    std::string currentURL_;
    std::string userAgent_;
    std::string prevUserAgent_;
    HSInAppBrowserOptions browserOptions_;
    std::int64_t userAgentLockToken_ = 0;
    bool locationShown_ = true;
    bool toolbarShown_ = true;
    std::shared_ptr<HSInAppBrowserViewController*> lifeline_;
};
