// A reachability handle: asks the platform how a target (the internet, a host, an
// address, the local Wi-Fi link) is reached, turns the platform's flags into a network
// status (0 not reachable, 1 mobile network, 2 Wi-Fi or any other link), and while its
// notifier runs posts "kNetworkReachabilityChangedNotification" with itself as object.
//
// Main thread: created, started, stopped and destroyed there; its notifications are
// posted there. A handle always has a platform source; the factories answer null when
// they cannot make one.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Reachability.h"

inline constexpr const char* kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

enum class NetworkStatus : int { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

class HSReachability {
  public:
    HSReachability(std::shared_ptr<platform::ReachabilitySource> source,
                   platform::ReachabilityTarget target, bool localWiFi);
    ~HSReachability();
    HSReachability(const HSReachability&) = delete;
    HSReachability& operator=(const HSReachability&) = delete;

    // All on the process's reachability source.
    static std::unique_ptr<HSReachability> reachabilityWithHostName(const std::string& hostName);
    static std::unique_ptr<HSReachability> reachabilityWithAddress(const sockaddr* address);
    static std::unique_ptr<HSReachability> reachabilityForInternetConnection();  // 0.0.0.0
    static std::unique_ptr<HSReachability> reachabilityForLocalWiFi();           // 169.254.0.0

    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    // The flags now; nothing when they cannot be read.
    std::optional<std::uint32_t> flags() const;

    static NetworkStatus networkStatusForFlags(std::uint32_t flags);
    static NetworkStatus localWiFiStatusForFlags(std::uint32_t flags);

    bool localWiFiRef() const { return localWiFi_; }
    const std::shared_ptr<platform::ReachabilitySource>& reachabilityRef() const { return source_; }

    // The platform's change callback: `info` is the handle that registered it.
    static void reachabilityCallback(std::uint32_t flags, void* info);

  private:
    std::shared_ptr<platform::ReachabilitySource> source_;
    platform::ReachabilityTarget target_;
    bool localWiFi_;
    std::optional<platform::ReachabilitySource::Token> observer_;
};
