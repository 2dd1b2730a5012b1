/*
 * Keeps a mutex-guarded list of observers, each keyed by a token and matched by name and optional
 * sender, and delivers notifications synchronously on the posting thread. Observers are held
 * through shared pointers, so a delivery snapshot keeps them callable after removal. Removal works
 * by token or by owner.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // The center is allocated and never deleted, so it is still usable during static destruction
    // at exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          const void* sender, Observer observer,
                                                          const void* owner) {
    std::lock_guard lock(mutex_);
    // Tokens come from an ever-increasing counter, so a removed token is not handed out again.
    Token token = next_++;
    entries_.push_back(
        {token, name, sender, owner, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeOwner(const void* owner) {
    // A null owner is ignored, so observers registered without an owner are not all swept away.
    if (!owner) return;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::post(const Notification& notification) {
    // Snapshot under the lock, call without it: observers may add or remove observers.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            // A null registered sender matches every sender; a non-null one matches only that
            // exact pointer.
            if (e.name == notification.name && (!e.sender || e.sender == notification.sender)) {
                targets.emplace_back(e.token, e.observer);
            }
        }
    }
    for (auto& [token, observer] : targets) {
        bool stillObserving;
        {
            std::lock_guard lock(mutex_);
            // Each target is rechecked just before its call. An observer removed by an earlier
            // observer in the same post is skipped, and observers added during the post are not
            // called for it.
            stillObserving = std::any_of(entries_.begin(), entries_.end(),
                                         [t = token](const Entry& e) { return e.token == t; });
        }
        if (stillObserving) (*observer)(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* sender, std::any object,
                              Json userInfo) {
    post(Notification{name, sender, std::move(object), std::move(userInfo)});
}

}  // namespace platform
