#include "bridge/HSWhitelistPattern.h"

#include <glib.h>

#include <charconv>
#include <string_view>

#include "platform/Text.h"

namespace {

bool isSubdomainLabelCharacter(char c) {
    c = g_ascii_tolower(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Whole-text match where "*" stands for any run of characters. Iterative, falling back
// to the most recent "*" on a mismatch: linear in practice, never recursive.
bool globMatches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

HSWhitelistPattern::HSWhitelistPattern(const std::optional<std::string>& scheme,
                                       const std::optional<std::string>& host,
                                       const std::optional<std::string>& port,
                                       const std::optional<std::string>& path) {
    if (scheme && *scheme != "*") scheme_ = scheme;

    if (host && host->empty()) {
        requiresNoHost_ = true;
    } else if (host && *host != "*") {
        includesSubdomains_ = host->starts_with("*.");
        host_ = includesSubdomains_ ? host->substr(2) : *host;
    }

    if (port && *port != "*") {
        long value = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        // A port no URL can carry leaves a pattern that matches nothing, never "any port".
        port_ = (error == std::errc() && end == port->data() + port->size()) ? value : -1;
    }

    if (path && *path != "/*") {
        pathTailOptional_ = path->ends_with("/*");
        path_ = pathTailOptional_ ? path->substr(0, path->size() - 2) : *path;
    }
}

bool HSWhitelistPattern::matches(const platform::URL& url) const {
    if (scheme_ && !platform::asciiEqualIgnoringCase(*scheme_, url.scheme())) return false;
    if (!hostMatches(url.host())) return false;
    if (port_ && url.port() != port_) return false;
    if (path_) {
        // "http://a.com" and "http://a.com/" name the same resource.
        const std::string path = url.path();
        if (!pathMatches(path.empty() && url.host() ? std::string(1, '/') : path)) return false;
    }
    return true;
}

bool HSWhitelistPattern::hostMatches(const std::optional<std::string>& host) const {
    if (requiresNoHost_) return !host || host->empty();
    if (!host_) return true;
    if (!host) return false;
    if (platform::asciiEqualIgnoringCase(*host, *host_)) return true;
    if (!includesSubdomains_ || host->size() <= host_->size()) return false;
    // A subdomain: letters, digits, dots and hyphens, then a dot, then the domain, so
    // "badexample.com" is not taken for "example.com".
    const std::string_view prefix(host->data(), host->size() - host_->size());
    if (!platform::asciiEqualIgnoringCase(std::string_view(*host).substr(prefix.size()), *host_))
        return false;
    if (prefix.back() != '.') return false;
    for (char c : prefix) {
        if (!isSubdomainLabelCharacter(c)) return false;
    }
    return true;
}

bool HSWhitelistPattern::pathMatches(const std::string& path) const {
    if (globMatches(*path_, path)) return true;
    return pathTailOptional_ && globMatches(*path_ + "/*", path);
}
