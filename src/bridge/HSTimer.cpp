/*
 * Keeps running stopwatches in one lazily built shared instance, keyed by lower-cased name under a
 * mutex. start() records the clock time, and stop() logs the elapsed time and drops the entry, so
 * a name can be used again after it is stopped.
 */
#include "bridge/HSTimer.h"

#include <algorithm>
#include <cctype>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Text.h"

HSTimer& HSTimer::sharedInstance() {
    static HSTimer instance;
    return instance;
}

void HSTimer::start(const std::string& name) {
    HSTimer& self = sharedInstance();
    std::lock_guard lock(self.mutex_);
    const std::string key = platform::asciiLowercase(name);
    // A second start of a running name, in any letter case, keeps the first start time.
    if (self.items_.contains(key)) {
        platform::logf("Timer called '%@' already exists.", name);
        return;
    }
    self.items_[key] = HSTimerItem{name, platform::Clock::now(), std::nullopt};
}

void HSTimer::stop(const std::string& name) {
    HSTimer& self = sharedInstance();
    std::lock_guard lock(self.mutex_);
    auto it = self.items_.find(platform::asciiLowercase(name));
    if (it == self.items_.end()) {
        platform::logf("Timer called '%@' does not exist.", name);
        return;
    }
    HSTimerItem& item = it->second;
    item.ended = platform::Clock::now();
    // Clock values are in seconds, so a timer started at 10.0 and ended at 10.25 logs 250ms.
    platform::logf("[HSTimer][%@] %fms", item.name, (*item.ended - item.started) * 1000.0);
    self.items_.erase(it);
}

void HSTimer::clearAll() {
    HSTimer& self = sharedInstance();
    std::lock_guard lock(self.mutex_);
    self.items_.clear();
}

std::map<std::string, HSTimerItem> HSTimer::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}
