/*
 * Gathers the device facts a report carries from Linux sources: DMI or uname for the model,
 * /etc/os-release for the OS version, the local time zone offset, the locale environment variables
 * and the network interfaces. device() reads the fixed facts once per process and the network kind
 * on every call. idfv() keeps one generated identifier in the configuration store.
 */
#include "analytics/util/PAProtocolData.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "analytics/api/PulseConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/AppFolders.h"
#include "platform/UserDefaults.h"

namespace {

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    return line;
}

std::string osReleaseValue(const std::string& key) {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that begin with the key and "=" match; a quoted value such as VERSION_ID="12"
        // loses its first and last character and gives 12.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

// "en_US.UTF-8" -> language "en-US", country "US".
void localeValues(std::string& language, std::string& country) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string tag;
    for (const char* n : names) {
        if (const char* v = std::getenv(n); v && *v) {
            tag = v;
            break;
        }
    }
    // Cuts off the codeset and modifier: "de_DE.UTF-8@euro" becomes "de_DE".
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") tag = "en_US";
    const std::size_t sep = tag.find('_');
    // Without "_" the country is empty and the language is the whole tag, so "de" gives language
    // "de" and country "".
    country = sep == std::string::npos ? "" : tag.substr(sep + 1);
    language = sep == std::string::npos ? tag : tag.substr(0, sep) + "-" + country;
}

// The values a device service reports; kept behind this one function so the platform's
// own device information can take its place.
PAProtocolData::Device readDevice() {
    PAProtocolData::Device d;
    d.model = firstLine("/sys/class/dmi/id/product_name");
    if (d.model.empty()) {
        utsname u{};
        if (uname(&u) == 0) d.model = u.machine;
    }
    d.osVersion = osReleaseValue("VERSION_ID");
    if (d.osVersion.empty()) d.osVersion = osReleaseValue("PRETTY_NAME");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is seconds east of UTC, e.g. 3600 for UTC+1.
    d.gmtOffsetSeconds = tm.tm_gmtoff;
    localeValues(d.language, d.country);
    return d;
}

// Any non-loopback interface with an IPv4 address that is up: a mobile-broadband one
// ("ww*") means a cellular network, anything else a local network.
std::string readAccess() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    bool any = false, local = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        any = true;
        // Any up interface whose name does not start with "ww" marks a local network, so wlan0
        // plus wwan0 gives "WiFi" and wwan0 alone gives "CellNetwork".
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
    // call_once runs readDevice exactly once even when several threads ask first; the Device stays
    // allocated for the life of the process.
    std::call_once(once, [] { cached = new Device(readDevice()); });
    Device d = *cached;
    d.access = readAccess();
    return d;
}

std::string PAProtocolData::idfv() {
    static std::mutex m;
    // The lock keeps two first callers from each creating and storing a different identifier.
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
    // Strings come back as they are and numbers as their JSON text (42 gives "42"); other types
    // and missing keys give an empty string.
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}
