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
    return std::strtod(text.c_str(), nullptr);
}

long paginationBreakingMode(const platform::Json& value) {
    return lowercasedText(value) == "column" ? 1 : 0;
}

long paginationMode(const platform::Json& value) {
    static const char* const kModes[] = {"unpaginated", "lefttoright", "toptobottom", "bottomtotop",
                                         "righttoleft"};
    const std::string text = lowercasedText(value);
    for (long i = 0; i < 5; ++i) {
        if (text == kModes[i]) return i;
    }
    return 0;
}
