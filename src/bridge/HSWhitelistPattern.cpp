#include "bridge/HSWhitelistPattern.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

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

// The decoded path as a server that decodes "%2F" and "%5C" and then resolves "." and
// ".." would read it, so that "/ok/%2E%2E%2Fevil" is judged as "/evil" and not as a
// path below "/ok/".
std::string resolvedPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string_view> segments;
    std::string_view rest(path);
    const bool absolute = rest.starts_with('/');
    if (absolute) rest.remove_prefix(1);
    bool endsInFolder = false;
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        endsInFolder = segment == "." || segment == "..";
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    if (endsInFolder && !out.empty() && out.back() != '/') out += '/';
    return out;
}

// The scheme of a WebSocket URL's opening handshake; other schemes stay as they are.
std::string handshakeScheme(const std::string& scheme) {
    if (scheme == "ws") return "http";
    if (scheme == "wss") return "https";
    return scheme;
}

// Literal text in a content-rule expression: every character but letters and digits
// escaped.
std::string regexLiteral(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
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
    if (scheme_ && !platform::asciiEqualIgnoringCase(*scheme_, url.scheme()) &&
        !platform::asciiEqualIgnoringCase(*scheme_, handshakeScheme(url.scheme())))
        return false;
    if (!hostMatches(url.host())) return false;
    if (port_ && url.port() != port_) return false;
    if (path_) {
        // "http://a.com" and "http://a.com/" name the same resource.
        const std::string path = resolvedPath(url.path());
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

std::optional<std::string> HSWhitelistPattern::webSocketURLPattern() const {
    std::string scheme = "wss?";
    if (scheme_) {
        const std::string lower = platform::asciiLowercase(*scheme_);
        if (lower == "http" || lower == "ws") {
            scheme = "ws";
        } else if (lower == "https" || lower == "wss") {
            scheme = "wss";
        } else {
            return std::nullopt;
        }
    }
    if (requiresNoHost_) return std::nullopt;
    std::string regex = "^" + scheme + "://";
    if (!host_) {
        regex += "[^/?#@]+";
    } else {
        const std::string host = platform::asciiLowercase(*host_);
        if (includesSubdomains_) regex += "([a-z0-9.-]*\\.)?";
        regex += regexLiteral(host);
    }
    regex += port_ ? ":" + std::to_string(*port_) : std::string("(:[0-9]+)?");
    if (!path_) return regex + "([/?].*)?$";
    // The path as a web view writes it: escaped where a URL must be, with every "*"
    // standing for text without escapes.
    std::string path;
    std::string_view rest(*path_);
    for (auto star = rest.find('*');; star = rest.find('*')) {
        path += regexLiteral(
            platform::URL::percentEscape(rest.substr(0, star), platform::URL::kPathAllowed));
        if (star == std::string_view::npos) break;
        path += "[^%?]*";
        rest.remove_prefix(star + 1);
    }
    if (pathTailOptional_) path += "(/[^%?]*)?";
    return regex + path + "(\\?.*)?$";
}
