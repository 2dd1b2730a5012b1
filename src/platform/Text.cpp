/*
 * Implements the shared text helpers over raw bytes: ASCII case folding through GLib's per-byte
 * functions, UTF-8 encoding and validation, hex digit lookup and HTML escaping. Functions taking
 * text walk every byte, embedded NULs included, and validation leaves multi-byte checks to the
 * inline utf8SequenceLength().
 */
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
    // The four-iterator std::equal gives false when the lengths differ, so a prefix never equals
    // the longer text.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// The byte count follows the code point's range; U+00E9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6)=0xC3 then 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (code >> 6)),
                              static_cast<char>(0x80 | (code & 0x3F))};
        out.append(bytes, 2);
    } else if (code < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)),
                              static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (code & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {static_cast<char>(0xF0 | (code >> 18)),
                              static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (code & 0x3F))};
        out.append(bytes, 4);
    }
}

bool isValidUtf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        // ASCII bytes, NUL included, are taken one at a time, since utf8SequenceLength() returns 0
        // for them.
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8SequenceLength(p, end);
        // A zero length marks a broken or truncated sequence and makes the whole text invalid.
        if (length == 0) return false;
        p += length;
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
    // The reserve covers text with nothing to escape; each entity grows the string past it.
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
