// Lets the page open a URL in the host's own web view, in the desktop's default
// application, or in a second browser window of its own that the page can script and
// close. The page keeps one callback for the window's life and hears "loadstart",
// "loadstop", "loaderror" and "exit" on it; script and style injected into the window
// answer through the private "hs-iab" scheme.
//
// Actions: "open" ([0] URL, [1] target "_self"|"_system"|other, [2] options text),
// "close", "show", "injectScriptCode", "injectScriptFile", "injectStyleCode",
// "injectStyleFile" ([0] source or URL; an answer when the call has a callback).
// Main thread only; at most one window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "plugins/in-app-browser/HSInAppBrowserOptions.h"
#include "plugins/in-app-browser/HSInAppBrowserViewController.h"

class HSInAppBrowser : public HSPlugin, public HSInAppBrowserNavigationDelegate {
  public:
    // URLs of this host always go to the desktop's application for them.
    static constexpr const char* kAppStoreHost = "flathub.org";

    explicit HSInAppBrowser(platform::WebView* webView);
    ~HSInAppBrowser() override;

    // Registers the class under the name "HSInAppBrowser".
    static void registerClass();

    void onReset() override;

    void open(const HSInvokedUrlCommand& command);
    void close(const HSInvokedUrlCommand& command);
    void show(const HSInvokedUrlCommand& command);
    void injectScriptCode(const HSInvokedUrlCommand& command);
    void injectScriptFile(const HSInvokedUrlCommand& command);
    void injectStyleCode(const HSInvokedUrlCommand& command);
    void injectStyleFile(const HSInvokedUrlCommand& command);

    HSInAppBrowserViewController* inAppBrowserViewController() const { return window_.get(); }
    const std::optional<std::string>& callbackId() const { return callbackId_; }

    // HSInAppBrowserNavigationDelegate
    bool browserShouldStartLoad(const platform::URLRequest& request) override;
    void browserDidStartLoad() override;
    void browserDidFinishLoad(const std::string& currentURL) override;
    void browserDidFailLoad(const std::string& currentURL,
                            const platform::WebError& error) override;
    void browserExit() override;

    // Whether a callback id names an answer on the private scheme.
    static bool isBrowserCallbackId(const std::string& id);

  private:
    void openInInAppBrowser(const std::string& url, const HSInAppBrowserOptions& options);
    void presentWindow();
    void openInSystem(const std::string& url);
    void injectDeferredObject(const std::string& source, const std::optional<std::string>& wrapper);
    void inject(const HSInvokedUrlCommand& command, const char* withAnswer, const char* without);
    void closeWindow();
    void send(platform::Json message, bool ok, bool keepCallback);

    std::unique_ptr<HSInAppBrowserViewController> window_;
    std::optional<std::string> callbackId_;
    long previousStatusBarStyle_ = -1;
    bool injectedIframeBridge_ = false;
    std::shared_ptr<HSInAppBrowser*> lifeline_;
};
