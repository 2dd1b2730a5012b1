// Decides which URLs the page may reach, from the access origins of config.xml
// ("http://example.com/docs/*", "*.example.com", "tel:*", or "*" for everything). The
// host's navigation policy, the command delegate and the request filter consult it.
//
// Built on the main thread; read-only afterwards and then safe to read from any
// thread (the request filter asks from the URL loading system's threads).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/HSWhitelistPattern.h"

class HSWhitelist {
  public:
    explicit HSWhitelist(const std::vector<std::string>& origins);

    // Adds one origin. "*" makes access unlimited, after which origins are ignored; an
    // origin that cannot be read is logged and ignored.
    void addWhiteListEntry(const std::string& origin);

    // Whether the whitelist speaks for URLs of this scheme (lower-case): http, https,
    // ftp, ftps and the WebSocket schemes ws and wss (judged as http and https) always;
    // other schemes when an origin named them.
    bool schemeIsAllowed(const std::string& scheme) const;

    // Whether the URL may be loaded; a refusal logs the rejection line unless asked not
    // to. Text that does not parse as a URL is refused.
    bool URLIsAllowed(const std::string& url) const { return URLIsAllowed(url, true); }
    bool URLIsAllowed(const std::string& url, bool logFailure) const;

    // The WebSocket URLs the whitelist allows, as expressions for a web view's content
    // rules (HSWhitelistPattern::webSocketURLPattern()); nothing when access is
    // unlimited. WebSocket connections never pass the request filter, so the web view
    // refuses every other one itself.
    std::optional<std::vector<std::string>> webSocketURLPatterns() const;

    // "ERROR whitelist rejection: url='<url>'".
    std::string errorStringForURL(const std::string& url) const;

    // Absent when access is unlimited.
    const std::optional<std::vector<HSWhitelistPattern>>& whitelist() const { return whitelist_; }
    // Absent when every scheme is covered.
    const std::optional<std::set<std::string>>& permittedSchemes() const {
        return permittedSchemes_;
    }
    const std::string& whitelistRejectionFormatString() const {
        return whitelistRejectionFormatString_;
    }
    void setWhitelistRejectionFormatString(std::string format) {
        whitelistRejectionFormatString_ = std::move(format);
    }

  private:
    bool matchesAnyPattern(const platform::URL& url) const;

    std::optional<std::vector<HSWhitelistPattern>> whitelist_;
    std::optional<std::set<std::string>> permittedSchemes_;
    std::string whitelistRejectionFormatString_ = "ERROR whitelist rejection: url='%@'";
};
