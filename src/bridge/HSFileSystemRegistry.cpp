/*
 * Holds one process-wide publication of file systems behind a leaked, mutex-guarded singleton.
 * Publish replaces it, withdraw clears it only for its own publisher, and readers take a shared
 * copy of the list under the lock.
 */
#include "bridge/HSFileSystemRegistry.h"

#include <mutex>

namespace {

struct Publication {
    std::mutex mutex;
    const void* owner = nullptr;
    // Const and shared, so a reader holding an earlier list keeps it intact after a later publish
    // or withdraw.
    std::shared_ptr<const HSFileSystemList> fileSystems;
    HSFileSystemRegistry::LocalPathLookup localPathForURL = nullptr;
};

// Never destroyed: a lookup on a worker thread may still come while the process exits.
Publication& publication() {
    static auto* instance = new Publication();
    return *instance;
}

}  // namespace

void HSFileSystemRegistry::publish(const void* owner, HSFileSystemList fileSystems,
                                   LocalPathLookup localPathForURL) {
    auto& p = publication();
    std::lock_guard lock(p.mutex);
    p.owner = owner;
    p.fileSystems = std::make_shared<const HSFileSystemList>(std::move(fileSystems));
    p.localPathForURL = localPathForURL;
}

void HSFileSystemRegistry::withdraw(const void* owner) {
    auto& p = publication();
    std::lock_guard lock(p.mutex);
    // A late withdraw from an earlier publisher leaves a newer publication in place.
    if (p.owner != owner) return;
    p.owner = nullptr;
    p.fileSystems.reset();
    p.localPathForURL = nullptr;
}

std::shared_ptr<const HSFileSystemList> HSFileSystemRegistry::fileSystems() {
    auto& p = publication();
    std::lock_guard lock(p.mutex);
    return p.fileSystems;
}

std::optional<std::string> HSFileSystemRegistry::localPathForURL(const std::string& url) {
    std::shared_ptr<const HSFileSystemList> list;
    LocalPathLookup lookup = nullptr;
    {
        auto& p = publication();
        std::lock_guard lock(p.mutex);
        list = p.fileSystems;
        lookup = p.localPathForURL;
    }
    // The lookup runs outside the lock on the copied list, so a slow lookup never blocks publish
    // or other readers.
    if (!list || !lookup) return std::nullopt;
    return lookup(*list, url);
}
