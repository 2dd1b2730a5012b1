// The legacy way a page learns the URL the application was opened with: a global
// handleOpenURL(url) function of the page, called once the page has loaded. A URL that
// arrives before is kept and delivered when the page-loaded notification comes. (The
// current way is the open-URL plugin, HSHandleOpenURL.)
//
// Main thread only. The web view must outlive it; answers of the page arriving after it
// is gone are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

class HSOpenURLDelivery {
  public:
    HSOpenURLDelivery();
    ~HSOpenURLDelivery();
    HSOpenURLDelivery(const HSOpenURLDelivery&) = delete;
    HSOpenURLDelivery& operator=(const HSOpenURLDelivery&) = delete;

    // Delivers at once when the page's document is loaded or complete, else keeps the URL
    // (also without a web view yet).
    void processOpenUrl(platform::WebView* view, const std::string& url);
    // The page-loaded notification: delivers a kept URL when view posted it.
    void pageDidLoad(platform::WebView* view, const platform::Notification& notification);
    const std::optional<std::string>& openURL() const { return openURL_; }

  private:
    static void deliver(platform::WebView& view, const std::string& url);

    std::optional<std::string> openURL_;
    std::shared_ptr<HSOpenURLDelivery*> lifeline_;
};
