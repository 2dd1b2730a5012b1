// Small text helpers every layer shares, on GLib where GLib has them: ASCII case
// folding and comparison, UTF-8 sequences and validation, hexadecimal digits, HTML
// escaping, and the escapes of JSON strings.
// (Scheme peeking is URL::peekScheme; atomic file writes are writeFileAtomically.)
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The text with A-Z turned into a-z; every other byte (UTF-8 included) as it was.
std::string asciiLowercase(std::string_view text);
// Equal when equal after asciiLowercase().
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b);

// The length of the well-formed UTF-8 sequence of two to four bytes at `p` (before
// `end`), or 0 when it is broken: an ASCII byte, a stray continuation byte, a truncated
// sequence, an overlong form, a surrogate or a code point past U+10FFFF. These are the
// sequences nlohmann::json accepts. Inline: JSON readers and writers call it in their
// loops.
inline std::size_t utf8SequenceLength(const char* p, const char* end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto continuation = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
    const auto left = static_cast<std::size_t>(end - p);
    if (left == 0) return 0;
    const unsigned char lead = at(0);
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && at(1) < 0xA0) return 0;
        if (lead == 0xED && at(1) > 0x9F) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && at(1) < 0x90) return 0;
        if (lead == 0xF4 && at(1) > 0x8F) return 0;
        return 4;
    }
    return 0;
}
inline std::size_t utf8SequenceLength(std::string_view s) {
    return utf8SequenceLength(s.data(), s.data() + s.size());
}
// Appends the UTF-8 form of a code point (at most U+10FFFF; surrogates are the caller's
// to avoid).
void appendUtf8(std::string& out, std::uint32_t codePoint);
// Well-formed UTF-8: every byte ASCII or part of a sequence utf8SequenceLength() takes.
// A NUL byte is the character U+0000 and valid.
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
