// The smallest host that runs the real bridge in the real web view for the benchmark:
// a window with the web view and a bridge session with one EchoPlugin under the service
// "Echo". The session takes the four signal forms (the "hsbridge:" and fragment
// navigations, the "/!hs_exec" request through the request filter, and the "hsbridge"
// script message handler).
//
// Main thread only, except the request filter's canInitWithRequest (loader thread),
// which only posts to the main thread.
#pragma once

#include <memory>
#include <string>

#include "bridge/HSBridge.h"
#include "bridge/HSCommandHost.h"
#include "platform/URLProtocol.h"
#include "platform/webkitgtk/AppWindow.h"

class BenchHost : public HSCommandHost, public platform::WebViewDelegate {
  public:
    BenchHost();
    ~BenchHost() override;

    platform::AppWindow& window() { return *window_; }
    platform::GtkWebView& view() { return window_->webView(); }

    // HSCommandHost
    platform::WebView* webView() const override { return &window_->webView(); }
    HSBridge* bridge() const override { return bridge_.get(); }
    HSCommandQueue* commandQueue() const override {
        return bridge_ ? &bridge_->commandQueue() : nullptr;
    }
    HSCommandDelegate* commandDelegate() const override {
        return bridge_ ? &bridge_->commandDelegate() : nullptr;
    }
    const platform::Json& settings() const override { return settings_; }
    std::string userAgent() const override;
    std::string wwwFolderName() const override { return "www"; }
    const HSWhitelist* whitelist() const override { return nullptr; }

    // WebViewDelegate
    bool shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                         platform::NavigationType, bool isMainFrame) override;
    void didStartLoad(platform::WebView&) override;
    void didFinishLoad(platform::WebView&) override { ++finishedLoads; }
    void didFailLoad(platform::WebView&, const platform::WebError&) override {}

    int finishedLoads = 0;

  private:
    class PokeFilter;

    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<HSBridge> bridge_;
    std::shared_ptr<PokeFilter> filter_;
    platform::Json settings_ = platform::Json::object();
};
