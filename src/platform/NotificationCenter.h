// Process-wide named events: name, sending object and user info.
//
// Observers may filter by sender (compared by identity). Notifications are delivered
// synchronously on the posting thread, in the order observers were added; an observer
// may add or remove observers while being called.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // identity of the posting object, for sender filters
    std::any object;               // the carried object (a URL string, a web view pointer...)
    Json userInfo;
};

// Names of the platform's own application events.
inline constexpr const char* kApplicationWillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarning =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationDidBecomeActive =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActive =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackground =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForeground =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidFinishLaunching =
    "UIApplicationDidFinishLaunchingNotification";

class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // sender == nullptr observes every sender. owner groups observers for removeOwner().
    Token addObserver(const std::string& name, const void* sender, Observer observer,
                      const void* owner = nullptr);
    void removeObserver(Token token);
    void removeOwner(const void* owner);

    void post(const Notification& notification);
    void post(const std::string& name, const void* sender = nullptr, std::any object = {},
              Json userInfo = nullptr);

  private:
    struct Entry {
        Token token;
        std::string name;
        const void* sender;
        const void* owner;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace platform
