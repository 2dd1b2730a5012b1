#include "plugins/sql-database/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Json.h"
#include "platform/Text.h"

namespace sqldb {

void appendJsonString(std::string& out, std::string_view utf8) {
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const char* run = utf8.data();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, p);
        run = p + 1;
        platform::appendJSONEscapedByte(out, c);
    }
    out.append(run, end);
    out += '"';
}

namespace {

int decimalDigits(std::uint64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// A value whose fraction is a whole number of 1/1024ths (halves, quarters, ... the
// common REAL values) is exactly a decimal with at most ten digits after the point. When
// that decimal has at most 15 significant digits no shorter decimal lies within half a
// unit of the value's last place, so it is the shortest round-trip form, the one the
// general road writes, and it is written here directly in the same positional form.
char* writeDyadicFraction(char* p, double value, std::int64_t whole) {
    const double fraction = value - static_cast<double>(whole);  // exact
    const double scaled = fraction * 1024;                       // exact
    const auto units = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(units) != scaled) return nullptr;
    // |fraction| * 10^10, a whole number below 10^10; drop its trailing zeros.
    std::uint64_t digits = static_cast<std::uint64_t>(units < 0 ? -units : units) * 9765625;
    int places = 10;
    while (digits % 10 == 0) {
        digits /= 10;
        --places;
    }
    const std::uint64_t magnitude = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
    const int significant = (magnitude ? decimalDigits(magnitude) + places : decimalDigits(digits));
    if (significant > 15) return nullptr;
    if (value < 0) *p++ = '-';
    p = std::to_chars(p, p + 20, magnitude).ptr;
    *p++ = '.';
    for (int i = places - decimalDigits(digits); i > 0; --i) *p++ = '0';
    return std::to_chars(p, p + 20, digits).ptr;
}

}  // namespace

char* writeJsonDouble(char* p, double value) {
    if (!std::isfinite(value)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    // A whole number of at most 15 digits is written as its digits and ".0", which is
    // what the shortest round-trip form gives; it is also by far the most common value
    // (every INTEGER column arrives as a double). Zero keeps the general road for "-0.0".
    if (value != 0 && value > -1e15 && value < 1e15) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value) {
            p = writeJsonInteger(p, whole);
            std::memcpy(p, ".0", 2);
            return p + 2;
        }
        if (char* end = writeDyadicFraction(p, value, whole)) return end;
    }
    return nlohmann::detail::to_chars(p, p + kMaxJsonNumberLength, value);
}

char* writeJsonInteger(char* p, std::int64_t value) {
    return std::to_chars(p, p + kMaxJsonNumberLength, value).ptr;
}

void appendJsonDouble(std::string& out, double value) {
    char buffer[kMaxJsonNumberLength];
    out.append(buffer, static_cast<std::size_t>(writeJsonDouble(buffer, value) - buffer));
}

void appendJsonInteger(std::string& out, std::int64_t value) {
    char buffer[kMaxJsonNumberLength];
    out.append(buffer, static_cast<std::size_t>(writeJsonInteger(buffer, value) - buffer));
}

}  // namespace sqldb
