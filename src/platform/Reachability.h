// Network reachability: which link the machine reaches the network through, and a
// signal when that changes.
//
// The system source asks NetworkManager over D-Bus when it runs (its primary
// connection's type: wireless, wired, mobile broadband) and otherwise GLib's
// GNetworkMonitor (reachable or not). The answer is given in the platform's flag bits
// (reachable, is direct, is mobile network...), which the network plugin reads as its
// status rules say. A scripted source stands in for tests and for `--network FILE`.
//
// Sources are created and observed on the main thread, and observers are called there;
// link() and flags() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The platform's reachability flag bits.
namespace ReachabilityFlag {
inline constexpr std::uint32_t kReachable = 0x2;
inline constexpr std::uint32_t kConnectionRequired = 0x4;
inline constexpr std::uint32_t kConnectionOnTraffic = 0x8;
inline constexpr std::uint32_t kInterventionRequired = 0x10;
inline constexpr std::uint32_t kConnectionOnDemand = 0x20;
inline constexpr std::uint32_t kIsDirect = 0x20000;
inline constexpr std::uint32_t kIsMobileNetwork = 0x40000;
}  // namespace ReachabilityFlag

enum class NetworkLink {
    None,      // no route to the network
    Wired,     // Ethernet
    Wireless,  // Wi-Fi
    Mobile,    // mobile broadband (GSM, CDMA)
    Other,     // reachable some other way, or by a monitor that cannot tell the kind
};

// What a reachability handle asks about: the internet (0.0.0.0, or a named host, which
// follows the default route) or the local link (169.254.0.0, direct Wi-Fi).
enum class ReachabilityTarget { Internet, LocalLink };

// The flags a link gives for a target: the internet is reachable over any link, through
// the mobile network for Mobile; the local link is reachable and direct over Wi-Fi only.
std::uint32_t reachabilityFlagsFor(NetworkLink link, ReachabilityTarget target);

// The link named by a text: "wifi"/"wireless", "wired"/"ethernet", "cellular"/"mobile",
// "other", "none"; nothing for any other text.
std::optional<NetworkLink> networkLinkFromName(const std::string& name);

class ReachabilitySource {
  public:
    using Observer = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~ReachabilitySource();

    NetworkLink link() const { return link_.load(); }
    std::uint32_t flags(ReachabilityTarget target) const {
        return reachabilityFlagsFor(link(), target);
    }

    // Main thread. The observer is called after each change of link().
    Token addObserver(Observer observer);
    void removeObserver(Token token);

    // The process's source: the one installed by setShared(), else the system source,
    // created on first use (call it first on the main thread).
    static std::shared_ptr<ReachabilitySource> shared();
    static void setShared(std::shared_ptr<ReachabilitySource> source);

    // NetworkManager when it answers on the system bus, else GNetworkMonitor.
    static std::shared_ptr<ReachabilitySource> createSystem();

    // Which backend a source is ("networkmanager", "gnetworkmonitor", "scripted").
    virtual std::string backend() const = 0;

  protected:
    explicit ReachabilitySource(NetworkLink initial) : link_(initial) {}
    // Stores the link and calls the observers when it differs (main thread).
    void setLink(NetworkLink link);
    virtual void firstObserverAdded() {}

  private:
    std::atomic<NetworkLink> link_;
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> observers_;
    Token next_ = 1;
};

// A source driven by hand or by a script of steps, each {"type": link name, "delay":
// seconds after the previous step}. The steps play once, in order, from the moment the
// first observer is added; the last one stays.
class ScriptedReachability : public ReachabilitySource {
  public:
    struct Step {
        NetworkLink link;
        double delay = 0;
    };

    explicit ScriptedReachability(NetworkLink initial = NetworkLink::Wireless,
                                  std::vector<Step> steps = {});
    ~ScriptedReachability() override;

    // Reads a JSON array of steps; the error names the file and the fault.
    static std::shared_ptr<ScriptedReachability> fromFile(const std::filesystem::path& file,
                                                          std::string* error);

    void change(NetworkLink link) { setLink(link); }
    std::string backend() const override { return "scripted"; }

  protected:
    void firstObserverAdded() override;

  private:
    void playFrom(std::size_t index);

    std::vector<Step> steps_;
    bool started_ = false;
    unsigned int timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
