// The online configuration: asks the configuration service whether the app's settings
// changed since the last check and, when they did, downloads and keeps them (online
// parameters, report policy, send interval). Every check ends with the notification
// "OnlineConfigDidFinishedNotification" on the main thread, whatever its outcome.
//
// One shared instance, created on first use; it observes "plGotAppkeyNotification" so
// that a check asked for before the app key was known runs once it is. updateOnlineConfig
// may be called from any thread; the exchanges run on the engine's otherQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Json.h"

class PulseOnlineConfig {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseOnlineConfig& shared();

    std::atomic<bool> updateOnlineConfigJobFlag{false};  // asked for before the app key

    void updateOnlineConfig();
    void gotAppkey();
    // The exchanges, on a queue thread.
    void checkOnlineUpdateTime();
    void fetchOnlineConfig();
    void downloadOnlineConfigParams(const std::string& url);
    void parseConfigData(std::span<const std::uint8_t> data);
    void saveConfigure(const platform::Json& answer);
    // The fields of a configuration request.
    platform::Json configureData() const;
    // The stored online parameters, and one of them as text.
    platform::Json onlineConfig() const;
    std::optional<std::string> onlineConfigWithKey(const std::string& key) const;
    // Posts the notification on the main thread without waiting.
    void postOnlineConfigDidFinishedNotification();

  private:
    PulseOnlineConfig();
};
