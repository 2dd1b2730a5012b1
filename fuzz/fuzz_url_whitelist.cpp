// URLs and the whitelist on arbitrary text. The lines before the first empty line are
// access origins, the lines after it URLs to ask about; the first line is also parsed
// as a URL and the second resolved against it. A URL that parses must parse again from
// its own text to the same URL, and escaping must undo exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "QuietPlatform.h"
#include "bridge/HSWhitelist.h"
#include "platform/URL.h"

namespace {

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (true) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

void checkURL(const platform::URL& url) {
    const auto again = platform::URL::parse(url.string());
    if (!again || !(*again == url) || again->scheme() != url.scheme() ||
        again->host() != url.host() || again->port() != url.port())
        std::abort();
    (void)url.path();
    (void)url.user();
    (void)url.password();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = splitLines(text);

    const auto base = platform::URL::parse(lines[0]);
    if (base) {
        checkURL(*base);
        if (lines.size() > 1) {
            if (const auto resolved = base->resolve(lines[1])) checkURL(*resolved);
        }
    }
    (void)platform::URL::peekScheme(text);
    if (const auto raw = platform::URL::percentUnescape(text)) {
        if (platform::URL::percentUnescape(platform::URL::percentEscape(*raw)) != raw) std::abort();
        if (platform::URL::percentUnescape(
                platform::URL::percentEscape(*raw, platform::URL::kPathAllowed)) != raw)
            std::abort();
    }

    std::vector<std::string> origins;
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) origins.push_back(lines[i]);
    const HSWhitelist whitelist(origins);
    for (; i < lines.size(); ++i) {
        (void)whitelist.URLIsAllowed(lines[i], size % 2 == 0);
        (void)whitelist.errorStringForURL(lines[i]);
        if (const auto scheme = platform::URL::peekScheme(lines[i]))
            (void)whitelist.schemeIsAllowed(*scheme);
    }
    return 0;
}
