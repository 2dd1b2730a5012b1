#include "platform/URL.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/Text.h"

namespace platform {
namespace {

// ENCODED keeps escapes as written (GUri would otherwise refuse "%00" or bytes that are
// not UTF-8); the host is decoded all the same, as the network will read it.
constexpr GUriFlags kParseFlags = G_URI_FLAGS_ENCODED;

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFree {
    void operator()(char* p) const { g_free(p); }
};

std::optional<std::string> optionalText(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// Text the web view would read differently from GUri: GUri lets spaces and controls
// through and takes a backslash in the authority as a plain character, where the web
// view treats it as "/" and so reaches another host.
bool hasAmbiguousCharacters(std::string_view text) {
    const auto queryOrFragment = text.find_first_of("?#");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7f) return true;
        if (c == '\\' && i < queryOrFragment) return true;
    }
    return false;
}

// GUri decodes the host but writes it back as it is, so a host whose escapes decode to a
// space, a control or a delimiter would come out as text naming another URL
// ("http://a%3A80/" as "http://a:80/"). The web view refuses such hosts as well. A ":"
// stands only in an IPv6 address, which is written back in brackets, and without a zone
// ("%25eth0"), which would be written back unescaped and which the web view refuses.
bool hostWritesBackAsItself(const std::string& host) {
    if (host.find(':') != std::string::npos)
        return g_hostname_is_ip_address(host.c_str()) && host.find('%') == std::string::npos;
    return std::none_of(host.begin(), host.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f ||
               std::string_view("#%/<>?@[\\]^|").find(ch) != std::string_view::npos;
    });
}

}  // namespace

class URLBuilder {
  public:
    static std::optional<URL> fromUri(GUri* uri) {
        if (!uri || !g_uri_get_scheme(uri)) return std::nullopt;
        // Removing dot segments can leave a path starting with "//" and no authority
        // ("http:/..//a.com/x"), which GUri cannot write out: it would read back as a host.
        const std::string_view path = g_uri_get_path(uri);
        if (!g_uri_get_host(uri) && path.starts_with("//")) return std::nullopt;
        std::unique_ptr<char, GFree> text(g_uri_to_string(uri));
        if (!text) return std::nullopt;
        URL url;
        url.text_ = text.get();
        url.scheme_ = asciiLowercase(g_uri_get_scheme(uri));
        url.userinfo_ = optionalText(g_uri_get_userinfo(uri));
        url.host_ = optionalText(g_uri_get_host(uri));
        if (url.host_ && !hostWritesBackAsItself(*url.host_)) return std::nullopt;
        if (g_uri_get_port(uri) >= 0) url.port_ = g_uri_get_port(uri);
        url.encodedPath_ = path;
        url.query_ = optionalText(g_uri_get_query(uri));
        url.fragment_ = optionalText(g_uri_get_fragment(uri));
        return url;
    }
};

std::optional<URL> URL::parse(std::string_view text) {
    if (hasAmbiguousCharacters(text)) return std::nullopt;
    const std::string copy(text);
    UriPtr uri(g_uri_parse(copy.c_str(), kParseFlags, nullptr));
    return URLBuilder::fromUri(uri.get());
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    if (hasAmbiguousCharacters(reference)) return std::nullopt;
    UriPtr base(g_uri_parse(text_.c_str(), kParseFlags, nullptr));
    if (!base) return std::nullopt;
    const std::string copy(reference);
    UriPtr uri(g_uri_parse_relative(base.get(), copy.c_str(), kParseFlags, nullptr));
    return URLBuilder::fromUri(uri.get());
}

std::optional<std::string> URL::peekScheme(std::string_view text) {
    // GLib reads up to a NUL; a scheme never holds one, so the text before it will do.
    const std::string terminated(text.substr(0, text.find('\0')));
    const char* scheme = g_uri_peek_scheme(terminated.c_str());
    if (!scheme) return std::nullopt;
    return std::string(scheme);
}

std::string URL::percentEscape(std::string_view text, std::string_view allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved =
            g_ascii_isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (c < 0x80 && (unreserved || allowed.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::optional<std::string> URL::percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string URL::path() const {
    return percentUnescape(encodedPath_).value_or(encodedPath_);
}

std::optional<std::string> URL::user() const {
    if (!userinfo_) return std::nullopt;
    const auto colon = userinfo_->find(':');
    const auto raw = userinfo_->substr(0, colon);
    return percentUnescape(raw).value_or(raw);
}

std::optional<std::string> URL::password() const {
    if (!userinfo_) return std::nullopt;
    const auto colon = userinfo_->find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto raw = userinfo_->substr(colon + 1);
    return percentUnescape(raw).value_or(raw);
}

}  // namespace platform
