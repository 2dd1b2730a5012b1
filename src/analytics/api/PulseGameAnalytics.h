// Game analytics beside Pulse: levels (start, finish, fail, pause, resume, each with its
// clock), payments, purchases, item use and bonuses, recorded as game attribute events
// ("gkv") by the engine. The running level's clock stops while the app is inactive.
//
// Class operations on one shared instance, callable from any thread (a lock guards the
// levels); the records reach the engine on the main thread. Invalid arguments (an empty
// level or item, an amount below 1, a negative price, money that is not a finite number)
// are ignored silently.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/engine/PAGameLevel.h"
#include "platform/Json.h"

class PulseGameAnalytics {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseGameAnalytics& shared();

    static void startLevel(const std::string& level);
    // Without a level: the running one.
    static void finishLevel(const std::optional<std::string>& level = std::nullopt);
    static void failLevel(const std::optional<std::string>& level = std::nullopt);
    static void pauseLevel(const std::string& level);
    static void resumeLevel(const std::string& level);

    static void pay(double cash, std::int32_t source, double coin);
    static void pay(double cash, std::int32_t source, const std::string& item, std::int32_t amount,
                    double price);
    static void buy(const std::string& item, std::int32_t amount, double price);
    static void use(const std::string& item, std::int32_t amount, double price);
    static void bonus(double coin, std::int32_t source);
    static void bonus(const std::string& item, std::int32_t amount, double price,
                      std::int32_t source);

    static void setUserLevelId(std::int32_t level);
    // Withdrawn: each writes its warning line only.
    static void setUserLevel(const std::string& level);
    static void setUserID(const std::string& userId, std::int32_t sex, std::int32_t age,
                          const std::string& platform);

    // True when the level is non-empty after trimming white space.
    static bool validLevel(const std::optional<std::string>& level);
    static platform::Json userInfo();

    static void profileSignInWithPUID(const std::string& puid);
    static void profileSignInWithPUID(const std::string& puid, const std::string& provider);
    static void profileSignOff();

    // The level's recorded milliseconds (the running level's clock included); 0 for an
    // unknown level.
    std::int64_t calculateLevelDuration(const std::string& level);
    std::string runningLevel() const;
    std::string lastLevel() const;
    bool hasLevel(const std::string& level) const;

    // Forgets every level and the user level (tests).
    void resetForTesting();

  private:
    PulseGameAnalytics();
    void start(const std::string& level);
    void end(const std::optional<std::string>& level, const char* status);
    void pause(const std::string& level);
    void resume(const std::string& level);
    // Adds the clock's time to the level's seconds and restarts the clock.
    void updateLevelDuration(const std::string& level);
    void updateLevelTimestamp(const std::string& level);
    std::int64_t levelDurationLocked(const std::string& level);
    // "user_level" and, with money events, "level" = the running level, when set.
    void addUserLevel(platform::Json& attributes, bool withLevel) const;
    void purchase(const char* eventId, const std::string& item, std::int32_t amount, double price);

    mutable std::mutex mutex_;
    std::string runningLevel_;
    std::string lastLevel_;
    std::map<std::string, PAGameLevel> levels_;
    std::string userLevel_;
    platform::Json userInfo_ = platform::Json::object();  // nothing fills it
};
