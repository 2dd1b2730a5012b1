// Small text helpers every layer shares, on GLib where GLib has them: ASCII case
// folding and comparison, UTF-8 validation, hexadecimal digits, and HTML escaping.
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
// The text with &, < and > written as entities, for the text of an HTML element.
std::string htmlEscaped(std::string_view text);

}  // namespace platform
