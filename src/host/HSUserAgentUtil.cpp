/*
 * Holds two pieces of process-wide state in one lazily built LockState: the cached default user
 * agent and a token lock with a first-in, first-out queue of waiting callbacks. originalUserAgent
 * takes the persisted user agent when it was stored under the current versionKey, and otherwise
 * reads it from the probe and persists it. acquireLock and releaseLock hand out ever larger
 * tokens, and setUserAgent accepts a value only under the current one.
 */
#include "host/HSUserAgentUtil.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {

constexpr const char* kUserAgentKey = "Shell-User-Agent";
constexpr const char* kUserAgentVersionKey = "Shell-User-Agent-Version";

// currentToken 0 means the lock is free; lastToken only grows, so each grant gets a new nonzero
// number and a token from an earlier grant no longer matches.
struct LockState {
    std::optional<std::string> cachedUserAgent;
    bool subscribed = false;
    std::int64_t currentToken = 0;
    std::int64_t lastToken = 0;
    std::deque<HSUserAgentUtil::LockCallback> pending;
    std::string registered;
};

LockState& state() {
    static LockState s;
    return s;
}

std::string localeIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string id(value);
            // "en_US.UTF-8" gives "en_US"; a value without a dot is kept whole, because find
            // returns npos.
            return id.substr(0, id.find('.'));
        }
    }
    // Reached only when none of the three variables is set to a non-empty value.
    return "C";
}

}  // namespace

std::string HSUserAgentUtil::versionKey() {
    utsname names{};
    uname(&names);
    // For example, machine "x86_64", release "6.5.0" and LANG "en_US.UTF-8" give "x86_64 6.5.0
    // en_US".
    return platform::format("%@ %@ %@", names.machine, names.release, localeIdentifier());
}

std::string HSUserAgentUtil::originalUserAgent(const platform::WebView& probe) {
    auto& s = state();
    if (s.cachedUserAgent) return *s.cachedUserAgent;
    // The observer is added once per process, on the first call that finds no cached value.
    if (!s.subscribed) {
        s.subscribed = true;
        platform::NotificationCenter::defaultCenter().addObserver(
            kCurrentLocaleDidChange, nullptr, &HSUserAgentUtil::onAppLocaleDidChange);
    }
    const std::string version = versionKey();
    auto& defaults = platform::UserDefaults::standard();
    const std::string storedVersion = defaults.stringForKey(kUserAgentVersionKey);
    const std::string stored = defaults.stringForKey(kUserAgentKey);
    // A mismatch in any part of the key (model, system version or locale) re-reads the probe and
    // overwrites both stored values.
    if (stored.empty() || storedVersion != version) {
        s.cachedUserAgent = probe.userAgent();
        defaults.setObject(kUserAgentKey, *s.cachedUserAgent);
        defaults.setObject(kUserAgentVersionKey, version);
        defaults.synchronize();
    } else {
        s.cachedUserAgent = stored;
    }
    return *s.cachedUserAgent;
}

void HSUserAgentUtil::onAppLocaleDidChange(const platform::Notification&) {
    // Only the in-memory copy is dropped; the next originalUserAgent call compares the stored key
    // against the new locale and re-probes.
    state().cachedUserAgent.reset();
}

void HSUserAgentUtil::acquireLock(LockCallback callback) {
    auto& s = state();
    // While a token is out, the request waits in the queue until releaseLock hands the lock over
    // in request order.
    if (s.currentToken != 0) {
        s.pending.push_back(std::move(callback));
        return;
    }
    s.currentToken = ++s.lastToken;
    callback(s.currentToken);
}

void HSUserAgentUtil::releaseLock(std::int64_t& token) {
    // Because the caller's token is zeroed below, a second release with the same variable does
    // nothing.
    if (token == 0) return;
    auto& s = state();
    if (token != s.currentToken) {
        platform::fatal(platform::format("Got token %ld, expected %ld", token, s.currentToken));
    }
    token = 0;
    if (s.pending.empty()) {
        s.currentToken = 0;
        return;
    }
    LockCallback next = std::move(s.pending.front());
    s.pending.pop_front();
    // The lock passes straight to the oldest waiter without becoming free, so an acquireLock in
    // between is queued rather than served first. For example, the holder releases 1 and the
    // waiter runs with 2.
    s.currentToken = ++s.lastToken;
    platform::logf("Gave lock %ld", s.currentToken);
    next(s.currentToken);
}

void HSUserAgentUtil::setUserAgent(const std::string& userAgent, std::int64_t lockToken) {
    auto& s = state();
    if (lockToken != s.currentToken) {
        platform::fatal(platform::format("Got token %ld, expected %ld", lockToken, s.currentToken));
    }
    s.registered = userAgent;
}

std::string HSUserAgentUtil::registeredUserAgent() {
    return state().registered;
}
