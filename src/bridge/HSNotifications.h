// Names of the notifications the bridge and the host post for plugins and other code.
//
// Conventions for what they carry (NotificationCenter::post): an open-URL notification
// carries the URL as a std::string object; the reset and page-did-load notifications
// carry the host's web view as a platform::WebView* object and use that web view as
// sender. Plain constants, usable from any thread.
#pragma once

inline constexpr const char* kHSPluginHandleOpenURLNotification =
    "HSPluginHandleOpenURLNotification";
inline constexpr const char* kHSPluginResetNotification = "HSPluginResetNotification";
inline constexpr const char* kHSPageDidLoadNotification = "HSPageDidLoadNotification";
inline constexpr const char* kHSLocalNotification = "HSLocalNotification";
inline constexpr const char* kHSRemoteNotification = "HSRemoteNotification";
inline constexpr const char* kHSRemoteNotificationError = "HSRemoteNotificationError";
