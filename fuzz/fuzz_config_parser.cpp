// Reads arbitrary bytes as config.xml text. Malformed XML must stop through
// platform::fatal with its line and column; anything else must leave consistent
// results: the built-in origins first, and lower-cased service and preference names.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "QuietPlatform.h"
#include "host/HSConfigParser.h"

namespace {

bool isLowerAscii(std::string_view text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    HSConfigParser parser;
    try {
        parser.parseString(xml);
    } catch (const FatalStop& stop) {
        if (!stop.text.starts_with("config.xml parse error line ")) std::abort();
        return 0;
    }
    const auto& hosts = parser.whitelistHosts();
    if (hosts.size() < 3 || hosts[0] != "file:///*" || hosts[1] != "content:///*" ||
        hosts[2] != "data:///*")
        std::abort();
    for (const auto& [service, className] : parser.pluginsDict()) {
        if (!isLowerAscii(service)) std::abort();
    }
    for (const auto& [name, value] : parser.settings()) {
        if (!isLowerAscii(name)) std::abort();
    }
    for (const auto& name : parser.startupPluginNames()) {
        if (!isLowerAscii(name)) std::abort();
    }
    return 0;
}
