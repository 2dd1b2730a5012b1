/*
 * Converts preference values, usually config.xml text, into booleans, numbers, pagination mode
 * codes and colours. The Json overloads take native booleans and numbers as they are and parse
 * strings; anything unreadable falls back to false, 0 or nothing.
 */
#include "host/HSPreferences.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/Text.h"

namespace {

std::string lowercasedText(const platform::Json& value) {
    if (!value.is_string()) return {};
    return platform::asciiLowercase(value.get<std::string>());
}

}  // namespace

// Example: " -007" skips the space, the sign and the zeros, then reads '7', so it is true; "000"
// runs out of characters and is false; "false" reads 'f' and is false.
bool preferenceBool(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool preferenceBool(const platform::Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return preferenceBool(value.get<std::string>());
    return false;
}

double preferenceNumber(const platform::Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return 0;
    const std::string text = value.get<std::string>();
    // strtod reads only the leading number: "12px" gives 12, and "px" gives 0.
    return std::strtod(text.c_str(), nullptr);
}

long paginationBreakingMode(const platform::Json& value) {
    return lowercasedText(value) == "column" ? 1 : 0;
}

long paginationMode(const platform::Json& value) {
    // Each mode's code is its index in this table, so the order must match the documented codes.
    static const char* const kModes[] = {"unpaginated", "lefttoright", "toptobottom", "bottomtotop",
                                         "righttoleft"};
    const std::string text = lowercasedText(value);
    for (long i = 0; i < 5; ++i) {
        if (text == kModes[i]) return i;
    }
    return 0;
}

std::optional<platform::Color> preferenceColor(const platform::Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '#') return std::nullopt;
    // Takes the characters after '#' up to the last non-space one: "  #ff8000 " gives "ff8000".
    const std::string digits = text.substr(first + 1, last - first);
    if ((digits.size() != 6 && digits.size() != 8) ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    auto component = [&](std::size_t i) {
        // Each pair of hex digits is one channel from 0 to 1: "ff" is 255/255 = 1.0, and "80" is
        // 128/255, about 0.502.
        return std::strtol(digits.substr(2 * i, 2).c_str(), nullptr, 16) / 255.0;
    };
    // With six digits the colour is opaque, so alpha defaults to 1.0.
    return platform::Color{component(0), component(1), component(2),
                           digits.size() == 8 ? component(3) : 1.0};
}
