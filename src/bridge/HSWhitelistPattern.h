// One compiled access origin of the whitelist: a scheme, host, port and path, each of
// which may be absent to mean "any". Scheme and host compare without regard to letter
// case; the path compares exactly, with "*" standing for any text. The parts are
// matched directly rather than through std::regex, whose recursive matcher would
// exhaust the stack on the long URLs a page can produce.
//
// Immutable after construction; matches() may be called from any thread at once.
#pragma once

#include <optional>
#include <string>

#include "platform/URL.h"

class HSWhitelistPattern {
  public:
    // Each part as written in the origin; absent, "*" (or "/*" for the path) means any.
    // A host "*." + domain takes the domain and every subdomain of it. A present but
    // empty host matches only URLs that have no host ("data:", "tel:"). A path ending
    // in "/*" also takes the path without that last slash ("/docs/*" takes "/docs").
    HSWhitelistPattern(const std::optional<std::string>& scheme,
                       const std::optional<std::string>& host,
                       const std::optional<std::string>& port,
                       const std::optional<std::string>& path);

    // A WebSocket URL ("ws:", "wss:") is matched as the HTTP URL of its opening
    // handshake ("http:", "https:").
    bool matches(const platform::URL& url) const;

    // A regular expression for the text of the WebSocket URLs this pattern takes, in the
    // small dialect web views accept for content rules (no alternation, no counted
    // repetition; scheme and host lower-case as web views write them): nothing when it
    // takes none. Stricter than matches() where they could disagree: a wildcard part of
    // the path takes no percent escapes at all.
    std::optional<std::string> webSocketURLPattern() const;

  private:
    bool hostMatches(const std::optional<std::string>& host) const;
    bool pathMatches(const std::string& path) const;

    std::optional<std::string> scheme_;
    std::optional<std::string> host_;  // the literal part of the host
    bool includesSubdomains_ = false;
    bool requiresNoHost_ = false;
    std::optional<long> port_;
    std::optional<std::string> path_;  // with "*" wildcards
    bool pathTailOptional_ = false;    // path_ ended in "/*", stored without it
};
