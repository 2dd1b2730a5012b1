// Small text helpers every layer shares, on GLib where GLib has them: ASCII case
// folding and comparison, UTF-8 validation, hexadecimal digits, HTML escaping, and the
// escapes of JSON strings.
// (Scheme peeking is URL::peekScheme; atomic file writes are writeFileAtomically.)
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with A-Z turned into a-z; every other byte (UTF-8 included) as it was.
std::string asciiLowercase(std::string_view text);
// Equal when equal after asciiLowercase().
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b);
// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF. A NUL
// byte is the character U+0000 and valid.
bool isValidUtf8(std::string_view bytes);
// 0-15 for 0-9, a-f and A-F; -1 for anything else.
int hexDigitValue(char c);
// The text with &, < and > written as entities, for the text of an HTML element; with
// `quotes`, " and ' too, for an attribute value or any XML.
std::string htmlEscaped(std::string_view text, bool quotes = false);

// Writes at `p` the escape of one byte that a JSON string cannot hold as it is (a quote,
// a backslash or a control character) in nlohmann::json's dump() form, at most 6 bytes,
// and returns the end of what it wrote. Inline: JSON writers call it in their loops.
inline char* writeJSONEscapedByte(char* p, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '\\';
    switch (c) {
        case '"':
        case '\\':
            *p++ = static_cast<char>(c);
            break;
        case '\b':
            *p++ = 'b';
            break;
        case '\f':
            *p++ = 'f';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 0xF];
    }
    return p;
}
// The same appended to `out`.
inline void appendJSONEscapedByte(std::string& out, unsigned char c) {
    char escaped[6];
    out.append(escaped, writeJSONEscapedByte(escaped, c));
}

}  // namespace platform
