// The web view's default user agent, computed once per device configuration and kept
// across launches in the user defaults, and the process-wide lock with tokens that
// serialises the setting of the user agent by several hosts (the registered user agent
// is process-wide, and each host must load its first page under its own).
//
// Main thread only; the lock state is deliberately unsynchronised. A pending request
// for the lock is granted on the main thread when the holder releases it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

// Posted when the user's locale changes; the cached default user agent names it.
inline constexpr const char* kCurrentLocaleDidChange = "NSCurrentLocaleDidChangeNotification";

class HSUserAgentUtil {
  public:
    using LockCallback = std::function<void(std::int64_t token)>;

    // The default user agent. When it is not cached and the stored one is missing or was
    // computed for another device model, system version or locale, it is read from
    // probe, a web view whose user agent has not been replaced.
    static std::string originalUserAgent(const platform::WebView& probe);

    // Grants the lock at once when it is free (the callback runs before this returns),
    // otherwise queues the request.
    static void acquireLock(LockCallback callback);
    // Releases the lock held under token and sets token to 0; a zero token does nothing.
    // A token that is not the current one is a fatal error.
    static void releaseLock(std::int64_t& token);
    // Registers the process-wide user agent; the token must be the current one.
    static void setUserAgent(const std::string& userAgent, std::int64_t lockToken);
    // The user agent last registered ("" before the first).
    static std::string registeredUserAgent();

    static void onAppLocaleDidChange(const platform::Notification& notification);

    // "%@ %@ %@" of device model, system version and locale identifier.
    static std::string versionKey();
};
