/*
 * Turns access-origin strings into URL patterns and answers whether a URL or a scheme may be
 * loaded. Each origin is parsed into a scheme, host, port and path. It is stored as one pattern,
 * or as an http and an https pattern when it has no scheme. A disengaged pattern list allows every
 * URL and a disengaged scheme set allows every scheme; both start engaged and empty, so a
 * whitelist built from no origins refuses every URL.
 */
#include "bridge/HSWhitelist.h"

#include <algorithm>
#include <string_view>

#include "platform/Log.h"
#include "platform/Text.h"

namespace {

struct Origin {
    std::optional<std::string> scheme, host, port, path;
};

bool isSchemeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads [scheme "://"] [host] [":" port] ["/" path], where the scheme is "*" or
// letters and hyphens, the host "*" or an optional "*." followed by text without "*",
// "/" or ":", and the port digits or "*" (any port). Every part is optional, but the whole origin
// must be read: an empty or garbled one would otherwise open every http URL.
std::optional<Origin> parseOrigin(std::string_view text) {
    Origin origin;
    // A leading '*' is a one-character scheme; otherwise the run of letters and hyphens counts,
    // but only if "://" follows. In "example.org" the run "example" is not followed by "://", so
    // the whole text is read as a host.
    const auto schemeEnd =
        text.starts_with('*')
            ? 1
            : std::find_if_not(text.begin(), text.end(), isSchemeCharacter) - text.begin();
    if (schemeEnd > 0 && text.substr(schemeEnd).starts_with("://")) {
        origin.scheme = std::string(text.substr(0, schemeEnd));
        text.remove_prefix(schemeEnd + 3);
    }
    const auto hostEnd = std::min(text.find_first_of(":/"), text.size());
    const auto host = text.substr(0, hostEnd);
    if (!host.empty()) {
        const auto name = host.starts_with("*.") ? host.substr(2) : host;
        // "*" alone is accepted; "*." with nothing after it, or a '*' anywhere else, as in
        // "a*b.com", makes the origin unreadable.
        if (host != "*" && (name.empty() || name.find('*') != std::string_view::npos))
            return std::nullopt;
        origin.host = std::string(host);
    }
    text.remove_prefix(hostEnd);
    if (text.starts_with(':')) {
        // The port runs from after ':' to the next '/' or the end; "host:" gives an empty port and
        // is rejected.
        const auto digits = text.substr(1, std::min(text.find('/'), text.size()) - 1);
        if (digits != "*" &&
            (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)))
            return std::nullopt;
        origin.port = std::string(digits);
        text.remove_prefix(digits.size() + 1);
    }
    if (!text.empty()) origin.path = std::string(text);  // starts with "/" here
    // An empty origin reads no part at all and is rejected here.
    if (!origin.scheme && !origin.host && !origin.port && !origin.path) return std::nullopt;
    return origin;
}

bool isNetworkScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps" ||
           scheme == "ws" || scheme == "wss";
}

}  // namespace

HSWhitelist::HSWhitelist(const std::vector<std::string>& origins)
    : whitelist_(std::vector<HSWhitelistPattern>{}), permittedSchemes_(std::set<std::string>{}) {
    for (const auto& origin : origins) addWhiteListEntry(origin);
}

void HSWhitelist::addWhiteListEntry(const std::string& origin) {
    // Once "*" has opened everything, further entries are ignored.
    if (!whitelist_) return;
    if (origin == "*") {
        platform::log("Unlimited access to network resources");
        whitelist_.reset();
        permittedSchemes_.reset();
        return;
    }

    auto parsed = parseOrigin(origin);
    if (!parsed) {
        platform::logf("Ignoring unreadable access origin '%@'", origin);
        return;
    }
    const auto& [scheme, hostPart, port, path] = *parsed;
    auto host = hostPart;

    // file and content origins without a host match any host.
    if (scheme && (*scheme == "file" || *scheme == "content") && !host) host = "*";
    // An origin with a scheme but no host ("data:///*") names host-less URLs only.
    if (scheme && !host) host = "";

    if (scheme) {
        whitelist_->emplace_back(scheme, host, port, path);
    } else {
        // An origin without a scheme, such as "example.org", yields one http and one https
        // pattern.
        whitelist_->emplace_back(std::string("http"), host, port, path);
        whitelist_->emplace_back(std::string("https"), host, port, path);
    }

    if (permittedSchemes_ && scheme) {
        if (*scheme == "*") {
            // A "*" scheme permits every scheme from then on.
            permittedSchemes_.reset();
        } else {
            // URL schemes are compared lower-cased, so the set holds them that way.
            permittedSchemes_->insert(platform::asciiLowercase(*scheme));
        }
    }
}

bool HSWhitelist::schemeIsAllowed(const std::string& scheme) const {
    // Network schemes pass whatever the list holds. Other schemes need the set to be disengaged or
    // to contain them, and since the set holds lower-cased names, a scheme passed in another case
    // is not found.
    if (isNetworkScheme(scheme)) return true;
    return !permittedSchemes_ || permittedSchemes_->contains(scheme);
}

bool HSWhitelist::URLIsAllowed(const std::string& url, bool logFailure) const {
    // A disengaged list allows every URL, without logging.
    if (!whitelist_) return true;
    const auto reject = [&] {
        if (logFailure) platform::log(errorStringForURL(url));
        return false;
    };

    const auto parsed = platform::URL::parse(url);
    const std::string scheme =
        parsed ? parsed->scheme() : platform::URL::peekScheme(url).value_or("");
    // The scheme is checked before the URL is required to parse, so an unparsable URL is judged
    // first by the scheme peekScheme finds.
    if (!schemeIsAllowed(scheme)) return reject();
    // What cannot be read cannot be judged: it never reaches the network.
    if (!parsed) return reject();

    if (matchesAnyPattern(*parsed)) return true;
    return reject();
}

bool HSWhitelist::matchesAnyPattern(const platform::URL& url) const {
    // In this file it is called only after whitelist_ is known to be engaged.
    return std::any_of(whitelist_->begin(), whitelist_->end(),
                       [&](const HSWhitelistPattern& pattern) { return pattern.matches(url); });
}

std::optional<std::vector<std::string>> HSWhitelist::webSocketURLPatterns() const {
    // nullopt means no restriction; patterns that give no WebSocket form are left out.
    if (!whitelist_) return std::nullopt;
    std::vector<std::string> patterns;
    for (const auto& pattern : *whitelist_) {
        if (auto regex = pattern.webSocketURLPattern()) patterns.push_back(std::move(*regex));
    }
    return patterns;
}

std::string HSWhitelist::errorStringForURL(const std::string& url) const {
    return platform::format(whitelistRejectionFormatString_, url);
}
