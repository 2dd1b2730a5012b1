/*
 * Wraps the shared platform reachability source for one target. The factories choose the target
 * from an address: a link-local address gives the local link, anything else the internet. Each
 * live handle is recorded in a global set under a mutex. Its notifier is an observer on the source
 * that passes the handle to reachabilityCallback, which checks the set before posting the change
 * notification with the handle as object. Status is computed from the flags read at call time, by
 * the local Wi-Fi rules or the general ones.
 */
#include "plugins/network-information/HSReachability.h"

#include <netinet/in.h>

#include <mutex>
#include <set>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using namespace platform::ReachabilityFlag;

namespace {

// Handles alive now, so the callback can tell its context is one of them.
std::mutex gLiveMutex;
// A function-local static, built on first use and shared by all handles.
std::set<const void*>& liveHandles() {
    static std::set<const void*> handles;
    return handles;
}

// Callers pass only AF_INET or AF_INET6 addresses. IPv6 link-local is fe80::/10: a first byte of
// 0xFE and the next two bits 10.
bool isLinkLocal(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254/16
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return in6->sin6_addr.s6_addr[0] == 0xFE && (in6->sin6_addr.s6_addr[1] & 0xC0) == 0x80;
}

}  // namespace

HSReachability::HSReachability(std::shared_ptr<platform::ReachabilitySource> source,
                               platform::ReachabilityTarget target, bool localWiFi)
    : source_(std::move(source)), target_(target), localWiFi_(localWiFi) {
    std::lock_guard lock(gLiveMutex);
    liveHandles().insert(this);
}

HSReachability::~HSReachability() {
    // Removes the source observer before this handle leaves the live set.
    stopNotifier();
    std::lock_guard lock(gLiveMutex);
    liveHandles().erase(this);
}

std::unique_ptr<HSReachability> HSReachability::reachabilityWithHostName(
    const std::string& hostName) {
    auto source = platform::ReachabilitySource::shared();
    // An empty name or a missing shared source gives null.
    if (hostName.empty() || !source) return nullptr;
    // A named host is reached over the default route, like the internet.
    return std::make_unique<HSReachability>(std::move(source),
                                            platform::ReachabilityTarget::Internet, false);
}

std::unique_ptr<HSReachability> HSReachability::reachabilityWithAddress(const sockaddr* address) {
    auto source = platform::ReachabilitySource::shared();
    // Families other than IPv4 and IPv6 give null, which also keeps isLinkLocal from reading the
    // wrong structure.
    if (!address || !source || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return nullptr;
    const auto target = isLinkLocal(address) ? platform::ReachabilityTarget::LocalLink
                                             : platform::ReachabilityTarget::Internet;
    return std::make_unique<HSReachability>(std::move(source), target, false);
}

std::unique_ptr<HSReachability> HSReachability::reachabilityForInternetConnection() {
    // An all-zero IPv4 address is not link-local, so the target is the internet.
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

std::unique_ptr<HSReachability> HSReachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
    auto handle = reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&linkLocal));
    if (handle) handle->localWiFi_ = true;
    return handle;
}

bool HSReachability::startNotifier() {
    // A second start keeps the single observer and still reports success.
    if (observer_) return true;
    // The observer reads the current flags itself (0 when unreadable) and passes this handle as
    // the context.
    observer_ = source_->addObserver([this] { reachabilityCallback(flags().value_or(0), this); });
    return true;
}

void HSReachability::stopNotifier() {
    if (!observer_) return;
    source_->removeObserver(*observer_);
    observer_.reset();
}

void HSReachability::reachabilityCallback(std::uint32_t, void* info) {
    if (!info) {
        platform::log("info was NULL in ReachabilityCallback");
        return;
    }
    {
        std::lock_guard lock(gLiveMutex);
        // A context that is not in the live set is logged and ignored, with nothing posted.
        if (!liveHandles().contains(info)) {
            platform::log("info was wrong class in ReachabilityCallback");
            return;
        }
    }
    auto* handle = static_cast<HSReachability*>(info);
    platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, handle,
                                                       handle);
}

std::optional<std::uint32_t> HSReachability::flags() const {
    if (!source_) return std::nullopt;
    return source_->flags(target_);
}

NetworkStatus HSReachability::networkStatusForFlags(std::uint32_t flags) {
    // Example: reachable plus connection-required alone gives NotReachable. Adding
    // connection-on-traffic without intervention-required gives Wi-Fi. Reachable plus mobile
    // network gives WWAN whatever else is set.
    if (!(flags & kReachable)) return NetworkStatus::NotReachable;
    if (flags & kIsMobileNetwork) return NetworkStatus::ReachableViaWWAN;
    if ((flags & (kConnectionOnTraffic | kConnectionOnDemand)) && !(flags & kInterventionRequired))
        return NetworkStatus::ReachableViaWiFi;
    return (flags & kConnectionRequired) ? NetworkStatus::NotReachable
                                         : NetworkStatus::ReachableViaWiFi;
}

// A direct local link is Wi-Fi, never the mobile network.
NetworkStatus HSReachability::localWiFiStatusForFlags(std::uint32_t flags) {
    return (flags & kReachable) && (flags & kIsDirect) ? NetworkStatus::ReachableViaWiFi
                                                       : NetworkStatus::NotReachable;
}

NetworkStatus HSReachability::currentReachabilityStatus() const {
    const auto current = flags();
    // Flags that cannot be read count as not reachable.
    if (!current) return NetworkStatus::NotReachable;
    return localWiFi_ ? localWiFiStatusForFlags(*current) : networkStatusForFlags(*current);
}

bool HSReachability::connectionRequired() const {
    const auto current = flags();
    // False when the flags cannot be read.
    return current && (*current & kConnectionRequired);
}
