// The host's start page and error page, and the user-agent lock it loads the start page
// under. appUrl() and errorUrl() resolve the configured pages against the bundle;
// loadUnderUserAgentLock() waits for the process-wide lock (HSUserAgentUtil), sets the
// host's user agent and loads the start page, or, when it is missing, the error page
// ("ErrorUrl") or an in-memory page naming it. The lock is held until that first load
// finishes or fails; a failed load shows the error page.
//
// Main thread only. The host owns it, with the settings it reads; a lock granted after
// it is gone is released at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/WebView.h"

class HSSettings;

class HSStartPage {
  public:
    // The bundle path of a resource path of the web folder; nothing when it is missing.
    using ResourceLookup = std::function<std::optional<std::string>(const std::string& path)>;

    HSStartPage(std::string wwwFolderName, std::string startPage, const HSSettings& settings,
                ResourceLookup pathForResource);
    ~HSStartPage();
    HSStartPage(const HSStartPage&) = delete;
    HSStartPage& operator=(const HSStartPage&) = delete;

    const std::string& wwwFolderName() const { return wwwFolderName_; }
    const std::string& startPage() const { return startPage_; }

    // The start page as a URL: unchanged when it has a scheme ("://"), under the web
    // folder when that has one, else the bundle file with the page's query and fragment.
    // Nothing (and loadFromString set) when the file is missing, is not a readable
    // regular file, or lies outside the app folder.
    std::optional<std::string> appUrl();
    // The "ErrorUrl" preference as a URL; nothing when unset or missing.
    std::optional<std::string> errorUrl() const;
    // Set while the in-memory page is about to load in place of the start page;
    // takeLoadFromString() clears it, for the navigation that shows that page.
    bool loadFromString() const { return loadFromString_; }
    bool takeLoadFromString() { return std::exchange(loadFromString_, false); }

    // Resolves the start page, then loads it into the view (which must outlive this
    // object) as soon as the lock is granted, with the given user agent.
    void loadUnderUserAgentLock(platform::WebView& view, std::function<std::string()> userAgent);
    // The first page load's end: the lock goes to the next host waiting for it.
    void didFinishLoad() { releaseUserAgentLock(); }
    // Releases the lock, logs the failure and shows the error page, unless the error
    // page is what failed.
    void didFailLoad(const platform::WebError& failure);
    void releaseUserAgentLock();
    std::int64_t userAgentLockToken() const { return userAgentLockToken_; }

  private:
    void loadStartPage(std::int64_t lockToken);
    void loadErrorPage(const std::string& message);

    std::string wwwFolderName_;
    std::string startPage_;
    const HSSettings& settings_;
    ResourceLookup pathForResource_;
    bool loadFromString_ = false;
    // Why the start page that exists cannot be shown (unreadable, or outside the app
    // folder), set by appUrl(); empty when it was not found at all.
    std::string startPageProblem_;
    std::optional<std::string> pendingAppUrl_;
    platform::WebView* view_ = nullptr;
    std::function<std::string()> userAgent_;
    std::int64_t userAgentLockToken_ = 0;
    // Cleared by the destructor, so that a lock granted later is given back.
    std::shared_ptr<HSStartPage*> lifeline_;
};
