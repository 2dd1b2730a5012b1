/*
 * Keeps one process-wide list of URL protocols behind a mutex, newest first, and hands a request
 * to the first that accepts it.
 */
#include "platform/URLProtocol.h"

#include <algorithm>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<URLProtocol>> protocols;
};

Registry& registry() {
    // Never deleted, so the registry stays usable during static destruction.
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

void URLProtocolRegistry::registerProtocol(std::shared_ptr<URLProtocol> protocol) {
    if (!protocol) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Front insertion lets a later registration win over earlier ones.
    r.protocols.insert(r.protocols.begin(), std::move(protocol));
}

void URLProtocolRegistry::unregisterProtocol(const std::shared_ptr<URLProtocol>& protocol) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.protocols, protocol);
}

std::shared_ptr<URLProtocol> URLProtocolRegistry::protocolForRequest(const URLRequest& request) {
    std::vector<std::shared_ptr<URLProtocol>> snapshot;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Checking a copy runs canInitWithRequest() without the lock held.
        snapshot = r.protocols;
    }
    for (auto& p : snapshot) {
        if (p->canInitWithRequest(request)) return p;
    }
    return nullptr;
}

}  // namespace platform
