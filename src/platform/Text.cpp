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

}  // namespace platform
