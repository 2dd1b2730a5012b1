/*
 * Maps the host's network state to link kinds and platform-style reachability flags, and delivers
 * link changes to observers. ReachabilitySource keeps the current link and notifies its observers
 * only when setLink changes it. shared() builds the system source on first use, preferring
 * NetworkManager over D-Bus and falling back to GNetworkMonitor. setShared swaps in another
 * source, such as a ScriptedReachability read from a JSON file whose steps are replayed on the
 * main loop once the first observer is added.
 */
#include "platform/Reachability.h"

#include <gio/gio.h>

#include <algorithm>
#include <fstream>

#include "platform/Json.h"
#include "platform/MainLoop.h"

namespace platform {

std::uint32_t reachabilityFlagsFor(NetworkLink link, ReachabilityTarget target) {
    using namespace ReachabilityFlag;
    // The local-link target is reachable only over a wireless link, and then directly; every other
    // link reports no flags for it.
    if (target == ReachabilityTarget::LocalLink)
        return link == NetworkLink::Wireless ? (kReachable | kIsDirect) : 0;
    switch (link) {
        case NetworkLink::None:
            return 0;
        case NetworkLink::Mobile:
            return kReachable | kIsMobileNetwork;
        case NetworkLink::Wired:
        case NetworkLink::Wireless:
        case NetworkLink::Other:
            return kReachable;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

// Names are compared case-sensitively. Anything else gives nothing, which fromFile reports as an
// unknown type.
std::optional<NetworkLink> networkLinkFromName(const std::string& name) {
    if (name == "wifi" || name == "wireless") return NetworkLink::Wireless;
    if (name == "wired" || name == "ethernet") return NetworkLink::Wired;
    if (name == "cellular" || name == "mobile") return NetworkLink::Mobile;
    if (name == "other") return NetworkLink::Other;
    if (name == "none") return NetworkLink::None;
    return std::nullopt;
}

// ---- the source and its observers ----

ReachabilitySource::~ReachabilitySource() = default;

ReachabilitySource::Token ReachabilitySource::addObserver(Observer observer) {
    const Token token = next_++;
    observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
    // Fires on each change from zero to one observer, also after all were removed;
    // ScriptedReachability guards against repeats with started_.
    if (observers_.size() == 1) firstObserverAdded();
    return token;
}

void ReachabilitySource::removeObserver(Token token) {
    // An unknown token removes nothing.
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void ReachabilitySource::setLink(NetworkLink link) {
    // exchange stores the new link and returns the old one in one step, so an unchanged link
    // notifies nobody.
    if (link_.exchange(link) == link) return;
    // A copy, so an observer may add or remove observers while it is called.
    const auto observers = observers_;
    // Because the copied list holds shared pointers, an observer removed during this round is
    // still called in it, and one added is not.
    for (const auto& [token, observer] : observers) (*observer)();
}

namespace {

std::mutex gSharedMutex;
std::shared_ptr<ReachabilitySource> gShared;

}  // namespace

std::shared_ptr<ReachabilitySource> ReachabilitySource::shared() {
    std::lock_guard lock(gSharedMutex);
    // Built on first use under the mutex. After setShared(nullptr), the next call builds a system
    // source again.
    if (!gShared) gShared = createSystem();
    return gShared;
}

void ReachabilitySource::setShared(std::shared_ptr<ReachabilitySource> source) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(source);
}

// ---- NetworkManager ----

namespace {

// NetworkManager's NMState values: from "connected, site" on there is a default route.
constexpr guint32 kNMStateConnectedSite = 60;

NetworkLink linkForConnectionType(const std::string& type) {
    if (type == "802-11-wireless") return NetworkLink::Wireless;
    if (type == "802-3-ethernet") return NetworkLink::Wired;
    if (type == "gsm" || type == "cdma") return NetworkLink::Mobile;
    return NetworkLink::Other;
}

class NetworkManagerReachability final : public ReachabilitySource {
  public:
    explicit NetworkManagerReachability(GDBusProxy* proxy)
        : ReachabilitySource(NetworkLink::None), proxy_(proxy) {
        // Reads the current state before connecting, so the initial link is set without waiting
        // for a change signal.
        setLink(read());
        handler_ =
            g_signal_connect(proxy_, "g-properties-changed", G_CALLBACK(propertiesChanged), this);
    }
    ~NetworkManagerReachability() override {
        // Disconnecting first keeps the proxy from calling into this object once it is gone.
        g_signal_handler_disconnect(proxy_, handler_);
        g_object_unref(proxy_);
    }
    std::string backend() const override { return "networkmanager"; }

  private:
    static void propertiesChanged(GDBusProxy*, GVariant*, GStrv, gpointer self) {
        auto* source = static_cast<NetworkManagerReachability*>(self);
        // Any property change re-reads both properties, and setLink ignores changes that leave the
        // link as it was.
        source->setLink(source->read());
    }

    NetworkLink read() const {
        guint32 state = 0;
        if (GVariant* v = g_dbus_proxy_get_cached_property(proxy_, "State")) {
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) state = g_variant_get_uint32(v);
            g_variant_unref(v);
        }
        // Below "connected, site", or with no State property cached, the link is None whatever the
        // connection type.
        if (state < kNMStateConnectedSite) return NetworkLink::None;
        std::string type;
        if (GVariant* v = g_dbus_proxy_get_cached_property(proxy_, "PrimaryConnectionType")) {
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
                type = g_variant_get_string(v, nullptr);
            g_variant_unref(v);
        }
        // A missing or non-string type reads as empty, and so as Other.
        return linkForConnectionType(type);
    }

    GDBusProxy* proxy_;
    gulong handler_ = 0;
};

// The NetworkManager daemon's proxy, or null when there is no system bus or nobody
// owns its name (a proxy is made even then, without an owner).
GDBusProxy* networkManagerProxy() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return nullptr;
    }
    // DO_NOT_AUTO_START keeps the call from starting the daemon. Without an owner the proxy is
    // dropped, so createSystem falls back to GNetworkMonitor.
    GDBusProxy* proxy = g_dbus_proxy_new_sync(
        bus, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.NetworkManager",
        "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", nullptr, &error);
    g_object_unref(bus);
    if (!proxy) {
        g_clear_error(&error);
        return nullptr;
    }
    gchar* owner = g_dbus_proxy_get_name_owner(proxy);
    if (!owner) {
        g_object_unref(proxy);
        return nullptr;
    }
    g_free(owner);
    return proxy;
}

// ---- GNetworkMonitor ----

class MonitorReachability final : public ReachabilitySource {
  public:
    MonitorReachability()
        : ReachabilitySource(NetworkLink::None),
          monitor_(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()))) {
        setLink(read());
        handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(changed), this);
    }
    ~MonitorReachability() override {
        g_signal_handler_disconnect(monitor_, handler_);
        g_object_unref(monitor_);
    }
    std::string backend() const override { return "gnetworkmonitor"; }

  private:
    static void changed(GNetworkMonitor*, gboolean, gpointer self) {
        auto* source = static_cast<MonitorReachability*>(self);
        source->setLink(source->read());
    }
    NetworkLink read() const {
        // This monitor only knows whether a network is available, so it reports Other or None,
        // never Wireless or Mobile, and local-link flags are then always zero.
        return g_network_monitor_get_network_available(monitor_) ? NetworkLink::Other
                                                                 : NetworkLink::None;
    }

    GNetworkMonitor* monitor_;
    gulong handler_ = 0;
};

}  // namespace

std::shared_ptr<ReachabilitySource> ReachabilitySource::createSystem() {
    if (GDBusProxy* proxy = networkManagerProxy())
        return std::make_shared<NetworkManagerReachability>(proxy);
    return std::make_shared<MonitorReachability>();
}

// ---- scripted ----

ScriptedReachability::ScriptedReachability(NetworkLink initial, std::vector<Step> steps)
    : ReachabilitySource(initial), steps_(std::move(steps)) {}

ScriptedReachability::~ScriptedReachability() {
    *alive_ = false;
    // Cancels the pending step, if any; timer_ is zero when none is scheduled.
    if (timer_) MainLoop::cancel(timer_);
}

std::shared_ptr<ScriptedReachability> ScriptedReachability::fromFile(
    const std::filesystem::path& file, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::shared_ptr<ScriptedReachability> {
        if (error) *error = file.string() + ": " + why;
        return nullptr;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot be read");
    const Json script = Json::parse(in, nullptr, false);
    // Every step is validated before any is used. The first failure returns null and puts the file
    // name and the reason in error.
    if (!script.is_array() || script.empty())
        return fail("expected a non-empty JSON array of steps");
    std::vector<Step> steps;
    for (const Json& entry : script) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
            return fail("each step needs a \"type\" text");
        const auto link = networkLinkFromName(entry["type"].get<std::string>());
        if (!link) return fail("unknown type \"" + entry["type"].get<std::string>() + "\"");
        double delay = 0;
        if (entry.contains("delay")) {
            if (!entry["delay"].is_number() || entry["delay"].get<double>() < 0 ||
                entry["delay"].get<double>() > 86400)
                return fail("\"delay\" must be a number of seconds from 0 to 86400");
            delay = entry["delay"].get<double>();
        }
        steps.push_back({*link, delay});
    }
    // A first step without delay is where the network starts.
    NetworkLink initial = NetworkLink::Wireless;
    // For [{"type":"none"},{"type":"wifi","delay":2}] the source starts at None with one step
    // left. When the first step has a delay, the start is Wireless.
    if (steps.front().delay == 0) {
        initial = steps.front().link;
        steps.erase(steps.begin());
    }
    return std::make_shared<ScriptedReachability>(initial, std::move(steps));
}

void ScriptedReachability::firstObserverAdded() {
    // Plays the script only once per source, however often observers come and go.
    if (started_) return;
    started_ = true;
    playFrom(0);
}

void ScriptedReachability::playFrom(std::size_t index) {
    timer_ = 0;
    if (index >= steps_.size()) return;
    std::weak_ptr<bool> alive = alive_;
    // Each delay counts from the previous step. Wifi after 2 seconds, then cellular after 3,
    // changes the link at 2 and at 5 seconds after the first observer.
    timer_ = MainLoop::postAfter(steps_[index].delay, [this, alive, index] {
        // The step checks the weak pointer before touching this, so it does nothing once alive_
        // has been released.
        if (alive.expired()) return;
        timer_ = 0;
        setLink(steps_[index].link);
        playFrom(index + 1);
    });
}

}  // namespace platform
