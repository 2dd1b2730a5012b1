// The built-in plugin that hands a URL the application was opened with to the page:
// a URL arriving before the first page load has finished waits (a later one replaces
// it) and is delivered when the page has loaded; later URLs are delivered at once.
// Delivery registers a "shellready" listener that calls the page's global
// handleOpenURL function, if it has one.
//
// Main thread only, like every plugin.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"

class HSHandleOpenURL : public HSPlugin {
  public:
    explicit HSHandleOpenURL(platform::WebView* webView);
    ~HSHandleOpenURL() override;

    // Registers the class under the name "HSHandleOpenURL".
    static void registerClass();

    void pluginInitialize() override;

    void applicationLaunchedWithUrl(const platform::Notification& notification);
    void applicationPageDidLoad(const platform::Notification& notification);
    // With pageLoaded false the page is asked for its ready state first; unless it is
    // "loaded" or "complete" the URL waits for the page.
    void processOpenUrl(const std::string& url, bool pageLoaded);

    const std::optional<std::string>& url() const { return url_; }
    bool pageLoaded() const { return pageLoaded_; }

    // The delivery script for a URL.
    static std::string deliveryScript(const std::string& url);

  private:
    void deliver(const std::string& url);

    std::optional<std::string> url_;
    bool pageLoaded_ = false;
    std::shared_ptr<HSHandleOpenURL*> lifeline_;
};
