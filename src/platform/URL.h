// An absolute URL split into its parts, parsed by GLib's GUri: scheme, userinfo, host,
// port, path, query and fragment, with resolution of relative references and percent
// escaping. The whitelist, the request filter and the host read URLs through it.
//
// A URL is an immutable value with no shared state, usable from any thread. Parsing is
// strict where a lenient reading could disagree with the web view about where a request
// goes: text with spaces or control characters, a backslash before the query, an invalid
// "%" escape or a port beyond 65535 does not parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class URL {
  public:
    // An absolute URL ("scheme:..."), or nothing when the text is not one.
    static std::optional<URL> parse(std::string_view text);

    // The scheme of a text that looks like a URL ("HTTP://x" gives "http"), without
    // parsing the rest; nothing when the text has no scheme.
    static std::optional<std::string> peekScheme(std::string_view text);

    // Escapes every byte except the unreserved characters (letters, digits, "-._~") and
    // those in `allowed`; bytes beyond ASCII are escaped as they are (UTF-8 stays UTF-8).
    static std::string percentEscape(std::string_view text, std::string_view allowed = {});
    // Characters that may stand unescaped in a path ("/" and the sub-delimiters).
    static constexpr std::string_view kPathAllowed = "!$&'()*+,;=:@/";
    // Decodes "%XX" escapes; nothing when an escape is malformed. The result holds the raw
    // bytes, which may include NUL or bytes that are not UTF-8.
    static std::optional<std::string> percentUnescape(std::string_view text);

    // The reference (absolute, or relative such as "../a?b#c") resolved against this URL.
    std::optional<URL> resolve(std::string_view reference) const;

    // The whole URL as text. Escapes stay as written, except that escaped unreserved
    // characters ("%41") come out plain ("A"), which names the same URL.
    const std::string& string() const { return text_; }
    // Lower-cased.
    const std::string& scheme() const { return scheme_; }
    // Decoded; an IPv6 address without its brackets; "" for "file:///x"; nothing for
    // URLs without an authority ("tel:1", "data:...").
    const std::optional<std::string>& host() const { return host_; }
    // Only an explicit port: "http://a.com/" has none.
    std::optional<int> port() const { return port_; }
    // Percent-decoded ("/a%20b" gives "/a b"); empty for "http://a.com".
    std::string path() const;
    const std::string& encodedPath() const { return encodedPath_; }
    // Still escaped.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // "user" or "user:password", still escaped.
    const std::optional<std::string>& userinfo() const { return userinfo_; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

  private:
    friend class URLBuilder;
    URL() = default;

    std::string text_;
    std::string scheme_;
    std::optional<std::string> userinfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string encodedPath_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace platform
