#include "platform/Text.h"

#include <glib.h>

#include <algorithm>

namespace platform {

// Byte by byte rather than g_ascii_strdown(), which stops at an embedded NUL.
std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

bool isValidUtf8(std::string_view bytes) {
    // GLib refuses NUL bytes inside a length-bounded text; validate between them.
    while (!bytes.empty()) {
        const auto nul = bytes.find('\0');
        const std::string_view part = bytes.substr(0, nul);
        if (!g_utf8_validate_len(part.data(), part.size(), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        bytes.remove_prefix(nul + 1);
    }
    return true;
}

int hexDigitValue(char c) {
    return g_ascii_xdigit_value(c);
}

std::string htmlEscaped(std::string_view text, bool quotes) {
    // Text content needs no more; GLib's g_markup_escape_text() would also turn quotes
    // into XML entities and stop at a NUL.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quotes ? "&quot;" : "\"";
                break;
            case '\'':
                out += quotes ? "&#39;" : "'";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace platform
