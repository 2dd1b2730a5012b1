// Byte vectors written as hex text ("0A 00 01") for the protocol and record tests.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/Json.h"

inline platform::Bytes hexBytes(std::string_view text) {
    platform::Bytes out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Lets GoogleTest print report records by their description in failure messages.
template <class Record>
requires requires(const Record& r) {
    r.description();
}
void PrintTo(const Record& record, std::ostream* out) {
    *out << record.description();
}
