/*
 * Times game levels by name and reports level, payment, purchase and bonus events through
 * PulseEvent::gameEvent. Each level holds a start timestamp, accumulated seconds and a running
 * flag. Only the running level's clock is advanced, and app activation and resignation
 * notifications restart it or fold its elapsed time in. All state sits behind one mutex, and each
 * event is sent after the lock is released. The static entry points work on shared(), which is the
 * instance a context installed or the process's own one.
 */
#include "analytics/api/PulseGameAnalytics.h"

#include <cmath>

#include "analytics/core/PAInstance.h"
#include "analytics/engine/PulseEvent.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using platform::Json;

namespace {

// Money in hundredths, truncated; nothing for a value that is not a finite number or
// does not fit (the cast would be undefined).
std::optional<std::int64_t> hundredths(double value) {
    // For example, 1.239 gives 123, and -0.5 gives -50. The 9e15 bound keeps the value below 2^53,
    // so the cast is exact and in range.
    const double scaled = value * 100;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

bool validPurchase(const std::string& item, std::int32_t amount, double price) {
    // The product is computed in double, so an overflow shows up as infinity and is rejected. A
    // NaN price already fails the price >= 0 test.
    return !PAUtil::isEmptyString(item) && amount >= 1 && price >= 0 &&
           std::isfinite(amount * price * 100);
}

}  // namespace

PulseGameAnalytics& PulseGameAnalytics::shared() {
    return PAInstance<PulseGameAnalytics>::get([] { return new PulseGameAnalytics(); });
}

// Becoming active restarts the running level's timestamp, so time spent inactive is not counted.
// Resigning or terminating folds the elapsed time into its total.
PulseGameAnalytics::PulseGameAnalytics() {
    auto& nc = platform::NotificationCenter::defaultCenter();
    nc.addObserver(
        platform::kApplicationDidBecomeActive, nullptr,
        [this](const auto&) {
            std::lock_guard lock(mutex_);
            updateLevelTimestamp(runningLevel_);
        },
        this);
    for (const char* name :
         {platform::kApplicationWillResignActive, platform::kApplicationWillTerminate}) {
        nc.addObserver(
            name, nullptr,
            [this](const auto&) {
                std::lock_guard lock(mutex_);
                updateLevelDuration(runningLevel_);
            },
            this);
    }
}

void PulseGameAnalytics::resetForTesting() {
    std::lock_guard lock(mutex_);
    runningLevel_.clear();
    lastLevel_.clear();
    levels_.clear();
    userLevel_.clear();
}

bool PulseGameAnalytics::validLevel(const std::optional<std::string>& level) {
    return !PAUtil::isEmptyString(level);
}

void PulseGameAnalytics::updateLevelDuration(const std::string& level) {
    if (!validLevel(level)) return;
    auto it = levels_.find(level);
    if (it == levels_.end() || !it->second.running) return;
    const double now = platform::Clock::now();
    const double elapsed = now - it->second.ts;
    // A gap of 1 ms or less neither adds time nor moves the timestamp. For example, with ts at 100
    // and now at 103, du gains 3 and ts becomes 103.
    if (elapsed > 0.001) {
        it->second.du += elapsed;
        // Counted once: a resign followed by a terminate must not add this time again.
        it->second.ts = now;
    }
}

void PulseGameAnalytics::updateLevelTimestamp(const std::string& level) {
    auto it = levels_.find(level);
    if (it != levels_.end()) it->second.ts = platform::Clock::now();
}

// The caller holds the mutex. Only the running level is brought up to date; a paused one reports
// the total as of its pause. Milliseconds are truncated, so a du of 2.3456 s gives 2345.
std::int64_t PulseGameAnalytics::levelDurationLocked(const std::string& level) {
    auto it = levels_.find(level);
    if (it == levels_.end()) return 0;
    if (level == runningLevel_ && it->second.running) updateLevelDuration(level);
    return static_cast<std::int64_t>(it->second.du * 1000);
}

std::int64_t PulseGameAnalytics::calculateLevelDuration(const std::string& level) {
    std::lock_guard lock(mutex_);
    return levelDurationLocked(level);
}

// The caller holds the mutex. The level is added only for payment-type events.
void PulseGameAnalytics::addUserLevel(Json& attributes, bool withLevel) const {
    if (!userLevel_.empty()) attributes["user_level"] = userLevel_;
    if (withLevel && !runningLevel_.empty()) attributes["level"] = runningLevel_;
}

void PulseGameAnalytics::start(const std::string& level) {
    if (!validLevel(level)) return;
    Json attributes;
    {
        std::lock_guard lock(mutex_);
        // The previous running level becomes the last one, except when the same level is restarted
        // while a last level is known. For example, with A running, start("B") sets last to A,
        // running to B, and pauses A.
        if (!(runningLevel_ == level && !lastLevel_.empty())) lastLevel_ = runningLevel_;
        runningLevel_ = level;
        // The level left behind stops its clock, so its time stays what was played.
        if (!lastLevel_.empty() && lastLevel_ != level) pause(lastLevel_);
        auto it = levels_.find(level);
        if (it != levels_.end()) {
            // A restart resets the total to zero. The timestamp set below then makes the clock
            // count from this start.
            it->second.du = 0;
            // A restart runs the level's clock again, also after a pause.
            it->second.running = true;
        } else {
            PAGameLevel fresh;
            fresh.ts = platform::Clock::now();
            fresh.name = level;
            levels_.emplace(level, fresh);
        }
        // Status "0" marks a start, and end() sends "1" for finish and "-1" for fail.
        attributes = Json{{"level", level}, {"status", "0"}};
        addUserLevel(attributes, false);
        updateLevelTimestamp(runningLevel_);
    }
    PulseEvent::gameEvent("level", attributes, 0);
}

void PulseGameAnalytics::end(const std::optional<std::string>& given, const char* status) {
    Json attributes;
    {
        std::lock_guard lock(mutex_);
        // A missing name means the running level. An empty given string is not replaced and is
        // rejected.
        const std::string level = given ? *given : runningLevel_;
        if (!validLevel(level)) return;
        const std::int64_t duration = levelDurationLocked(level);
        attributes = Json{{"level", level}, {"status", status}, {"duration", duration}};
        addUserLevel(attributes, false);
        // The entry is erased but runningLevel_ still holds the name, so a second end() without a
        // level sends another event with duration 0.
        levels_.erase(level);
    }
    PulseEvent::gameEvent("level", attributes, 0);
}

// The caller holds the mutex. Time played so far is folded in before the clock stops.
void PulseGameAnalytics::pause(const std::string& level) {
    if (!validLevel(level)) return;
    auto it = levels_.find(level);
    if (it == levels_.end()) return;
    updateLevelDuration(level);
    it->second.running = false;
}

// The caller holds the mutex. The resumed level's clock restarts now. If another level was
// running, it becomes the last level and is paused.
void PulseGameAnalytics::resume(const std::string& level) {
    if (!validLevel(level)) return;
    auto it = levels_.find(level);
    if (it == levels_.end()) return;
    it->second.ts = platform::Clock::now();
    it->second.running = true;
    if (level != runningLevel_) {
        lastLevel_ = runningLevel_;
        pause(lastLevel_);
    }
    runningLevel_ = level;
    if (lastLevel_ != level) pause(lastLevel_);
}

void PulseGameAnalytics::startLevel(const std::string& level) {
    shared().start(level);
}
void PulseGameAnalytics::finishLevel(const std::optional<std::string>& level) {
    shared().end(level, "1");
}
void PulseGameAnalytics::failLevel(const std::optional<std::string>& level) {
    shared().end(level, "-1");
}
void PulseGameAnalytics::pauseLevel(const std::string& level) {
    PulseGameAnalytics& self = shared();
    std::lock_guard lock(self.mutex_);
    self.pause(level);
}
void PulseGameAnalytics::resumeLevel(const std::string& level) {
    PulseGameAnalytics& self = shared();
    std::lock_guard lock(self.mutex_);
    self.resume(level);
}

// Cash must reach at least one hundredth after truncation, so 0.009 is dropped. Coin may be zero.
void PulseGameAnalytics::pay(double cash, std::int32_t source, double coin) {
    const auto cents = hundredths(cash);
    const auto coins = hundredths(coin);
    if (!cents || *cents < 1 || !coins || *coins < 0) return;
    Json attributes{{"cash", *cents}, {"source", source}, {"coin", *coins}};
    {
        PulseGameAnalytics& self = shared();
        std::lock_guard lock(self.mutex_);
        self.addUserLevel(attributes, true);
    }
    PulseEvent::gameEvent("pay", attributes, 0);
}

void PulseGameAnalytics::pay(double cash, std::int32_t source, const std::string& item,
                             std::int32_t amount, double price) {
    const double coin = amount * price;
    pay(cash, source, coin);
    const auto cents = hundredths(cash);
    const auto coins = hundredths(coin);
    // The same checks as pay() are repeated, so a "buy" event follows only an accepted payment.
    // buy() still applies its own item and amount checks.
    if (cents && *cents >= 1 && coins && *coins >= 0) buy(item, amount, price);
}

void PulseGameAnalytics::purchase(const char* eventId, const std::string& item, std::int32_t amount,
                                  double price) {
    if (!validPurchase(item, amount, price)) return;
    // Unlike pay() and bonus(), the coin value here is not truncated. For example, 3 items at
    // 0.333 send 99.9.
    Json attributes{{"coin", amount * price * 100}, {"item", item}, {"amount", amount}};
    {
        std::lock_guard lock(mutex_);
        addUserLevel(attributes, true);
    }
    PulseEvent::gameEvent(eventId, attributes, 0);
}

void PulseGameAnalytics::buy(const std::string& item, std::int32_t amount, double price) {
    shared().purchase("buy", item, amount, price);
}
void PulseGameAnalytics::use(const std::string& item, std::int32_t amount, double price) {
    shared().purchase("use", item, amount, price);
}

void PulseGameAnalytics::bonus(double coin, std::int32_t source) {
    const auto coins = hundredths(coin);
    if (!coins || *coins < 0) return;
    Json attributes{{"coin", *coins}, {"bonus_source", source}};
    {
        PulseGameAnalytics& self = shared();
        std::lock_guard lock(self.mutex_);
        self.addUserLevel(attributes, true);
    }
    PulseEvent::gameEvent("bonus", attributes, 0);
}

void PulseGameAnalytics::bonus(const std::string& item, std::int32_t amount, double price,
                               std::int32_t source) {
    if (!validPurchase(item, amount, price)) return;
    bonus(amount * price, source);
    // The item grant is reported as a "buy" event alongside the bonus.
    buy(item, amount, price);
}

void PulseGameAnalytics::setUserLevelId(std::int32_t level) {
    PulseGameAnalytics& self = shared();
    std::lock_guard lock(self.mutex_);
    // The level is stored as a decimal string, so 7 becomes "7", and it is attached as
    // "user_level" to later events.
    self.userLevel_ = platform::format("%d", level);
}

// The argument is ignored; only the warning is logged.
void PulseGameAnalytics::setUserLevel(const std::string&) {
    platform::log("PLOG: WARNING setUserLevel is deprecated, please use setUserLevelId: API");
}

void PulseGameAnalytics::setUserID(const std::string&, std::int32_t, std::int32_t,
                                   const std::string&) {
    platform::log("PLOG: WARNING setUserID: is deprecated, please use active user relevant APIs");
}

Json PulseGameAnalytics::userInfo() {
    PulseGameAnalytics& self = shared();
    std::lock_guard lock(self.mutex_);
    return self.userInfo_;
}

// Sign-in and sign-off only forward to the session.
void PulseGameAnalytics::profileSignInWithPUID(const std::string& puid) {
    PulseSession::profileSignInPUID(puid);
}
void PulseGameAnalytics::profileSignInWithPUID(const std::string& puid,
                                               const std::string& provider) {
    PulseSession::profileSignInPUID(puid, provider);
}
void PulseGameAnalytics::profileSignOff() {
    PulseSession::profileSignOff();
}

// Each accessor copies under the mutex, so callers on other threads get a consistent value.
std::string PulseGameAnalytics::runningLevel() const {
    std::lock_guard lock(mutex_);
    return runningLevel_;
}
std::string PulseGameAnalytics::lastLevel() const {
    std::lock_guard lock(mutex_);
    return lastLevel_;
}
bool PulseGameAnalytics::hasLevel(const std::string& level) const {
    std::lock_guard lock(mutex_);
    return levels_.count(level) > 0;
}
