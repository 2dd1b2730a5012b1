/*
 * Reads device facts from the platform and the C library. Model and OS version come from
 * DeviceInfo, the GMT offset from localtime_r, and language and country from the locale variables;
 * device() reads these once into a heap record it never frees. Network access is worked out again
 * on every call: through reachability on the main thread, otherwise by scanning the interfaces.
 * The vendor id is made lazily and stored through PulseConfig under a mutex. bundleValue reads the
 * app's information dictionary.
 */
#include "analytics/core/PAProtocolData.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "analytics/core/PulseConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/AppFolders.h"
#include "platform/DeviceInfo.h"
#include "platform/MainLoop.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"

namespace {

// "en_US.UTF-8" -> language "en-US", country "US".
void localeValues(std::string& language, std::string& country) {
    // The first non-empty variable wins, in POSIX precedence: LC_ALL over LC_MESSAGES over LANG.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string tag;
    for (const char* n : names) {
        if (const char* v = std::getenv(n); v && *v) {
            tag = v;
            break;
        }
    }
    // Drops the codeset and modifier: "de_DE.UTF-8" becomes "de_DE" and "sr@latin" becomes "sr".
    // With no '_', the country is "" and the language is the whole tag.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") tag = "en_US";
    const std::size_t sep = tag.find('_');
    country = sep == std::string::npos ? "" : tag.substr(sep + 1);
    language = sep == std::string::npos ? tag : tag.substr(0, sep) + "-" + country;
}

// The values the platform's device service reports, with the C library's locale and
// time zone.
PAProtocolData::Device readDevice() {
    const platform::DeviceInfo& info = platform::DeviceInfo::current();
    PAProtocolData::Device d;
    d.model = info.model;
    d.osVersion = info.osVersion;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The offset is east of UTC at the moment of the first device() call. It is cached with the
    // rest, so a later zone or DST change is not seen.
    d.gmtOffsetSeconds = tm.tm_gmtoff;
    localeValues(d.language, d.country);
    return d;
}

// The platform's reachability on the main thread, where its source lives; elsewhere any
// non-loopback interface with an IPv4 address that is up, a mobile-broadband one ("ww*")
// meaning a cellular network.
std::string readAccess() {
    if (platform::MainLoop::isMainThread()) {
        switch (platform::ReachabilitySource::shared()->link()) {
            case platform::NetworkLink::None:
                return {};
            case platform::NetworkLink::Mobile:
                return "CellNetwork";
            default:
                return "WiFi";
        }
    }
    ifaddrs* list = nullptr;
    // A failed scan reports "", the same as offline.
    if (getifaddrs(&list) != 0) return {};
    bool any = false, local = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        any = true;
        // Any up IPv4 interface whose name does not start with "ww" makes the result WiFi. Only a
        // set made entirely of "ww" interfaces yields CellNetwork.
        if (std::string(a->ifa_name).rfind("ww", 0) != 0) local = true;
    }
    freeifaddrs(list);
    if (!any) return {};
    return local ? "WiFi" : "CellNetwork";
}

}  // namespace

PAProtocolData::Device PAProtocolData::device() {
    static std::once_flag once;
    static Device* cached = nullptr;
    // Concurrent first callers wait for one read. The record is never deleted, so threads running
    // during process exit can still reach it. Callers get a copy.
    std::call_once(once, [] { cached = new Device(readDevice()); });
    return *cached;
}

platform::PixelSize PAProtocolData::screen() {
    return platform::MainScreen::currentPixelSize();
}

std::string PAProtocolData::access() {
    return readAccess();
}

std::string PAProtocolData::idfv() {
    static std::mutex m;
    // The lock spans the read and the write, so two threads of this process can't each generate
    // and store a different id.
    std::lock_guard lock(m);
    std::string id = PulseConfig::store().stringForKey("identifierForVendor");
    if (id.empty()) {
        id = PAUtil::uuidString();
        PulseConfig::setConfigure(id, "identifierForVendor");
    }
    return id;
}

std::string PAProtocolData::osType() {
    return "Linux";
}
std::string PAProtocolData::sdkVersion() {
    return "3.6.5";
}

std::string PAProtocolData::bundleValue(const std::string& key) {
    const platform::Json& info = platform::AppFolders::infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return {};
    // Numbers come back as their JSON text (42 gives "42"); booleans, arrays and objects give "".
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}
