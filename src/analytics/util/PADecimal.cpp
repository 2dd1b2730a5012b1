/*
 * Parses JSON-number text into sign, trimmed significant digits and a power-of-ten exponent, then
 * writes it back or converts it to double or integers. fromString is the only parser: the integer
 * and double constructors go through their own decimal text. Trailing zeros are moved into the
 * exponent, so equal values such as "1.50" and "15e-1" compare equal.
 */
#include "analytics/util/PADecimal.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMaxPadding = 30;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<PADecimal> PADecimal::fromString(std::string_view text) {
    std::size_t i = 0;
    PADecimal d;
    if (i < text.size() && text[i] == '-') {
        d.negative_ = true;
        ++i;
    }
    std::string digits;
    std::int64_t fractionDigits = 0;
    const std::size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) digits += text[i++];
    if (i == intStart) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < text.size() && isDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
        }
        if (i == fracStart) return std::nullopt;
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        while (i < text.size() && isDigit(text[i])) {
            exponent = exponent * 10 + (text[i++] - '0');
            // Stopping at four times the limit keeps the accumulation far from int64 overflow. The
            // exact range test comes after normalising.
            if (exponent > 4 * kMaxExponent) return std::nullopt;
        }
        if (i == expStart) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    const auto first = digits.find_first_not_of('0');
    // An all-zero digit string, such as "-0.000", gives the default value, which is positive zero.
    if (first == std::string::npos) return PADecimal();  // zero, whatever its sign
    const auto last = digits.find_last_not_of('0');
    d.digits_ = digits.substr(first, last - first + 1);
    // For "12.300e2": digits "12300", fractionDigits 3 and exponent 2. Trimming gives "123", and
    // the exponent becomes 2 - 3 + (5 - 1 - 2) = 1, so the value is 123 x 10^1 = 1230.
    d.exponent_ = exponent - fractionDigits + static_cast<std::int64_t>(digits.size() - 1 - last);
    const std::int64_t adjusted = d.exponent_ + static_cast<std::int64_t>(d.digits_.size());
    // adjusted is the count of digits before the point. Both ends are bounded so that text() never
    // has to build an enormous padding.
    if (d.exponent_ < -kMaxExponent || adjusted > kMaxExponent) return std::nullopt;
    return d;
}

PADecimal PADecimal::fromInt64(std::int64_t value) {
    if (value >= 0) return fromUint64(static_cast<std::uint64_t>(value));
    // Negating in unsigned arithmetic also handles the int64 minimum, whose magnitude int64 cannot
    // hold.
    PADecimal d = fromUint64(0 - static_cast<std::uint64_t>(value));
    d.negative_ = true;
    return d;
}

PADecimal PADecimal::fromUint64(std::uint64_t value) {
    // to_string always yields plain digits, so the dereference cannot see an empty result.
    return *fromString(std::to_string(value));
}

std::optional<PADecimal> PADecimal::fromDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return fromString(std::string_view(buffer, result.ptr - buffer));
}

std::string PADecimal::text() const {
    if (digits_.empty()) return "0";
    std::string out = negative_ ? "-" : "";
    const auto n = static_cast<std::int64_t>(digits_.size());
    const std::int64_t point = n + exponent_;  // digits before the decimal point
    // Examples: digits "15" with exponent 2 gives "1500". Digits "1" with exponent -3 has point -2
    // and gives "0.001". Digits "15" with exponent 39 needs more padding than allowed, so it gives
    // "1.5e40".
    if (exponent_ >= 0 && exponent_ <= kMaxPadding) {
        out += digits_;
        out.append(static_cast<std::size_t>(exponent_), '0');
    } else if (exponent_ < 0 && point > 0) {
        out += digits_.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits_.substr(static_cast<std::size_t>(point));
    } else if (exponent_ < 0 && -point <= kMaxPadding) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits_;
    } else {
        out += digits_[0];
        if (n > 1) {
            out += '.';
            out += digits_.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

double PADecimal::doubleValue() const {
    const std::string t = text();
    double value = 0;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, with the sign kept.
        const double magnitude = exponent_ > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative_ ? -magnitude : magnitude;
    }
    return value;
}

std::optional<std::uint64_t> PADecimal::uint64Value() const {
    if (digits_.empty()) return 0;
    // uint64's largest value has 20 digits, so anything longer fails here. A 20-digit value above
    // that maximum is refused by from_chars.
    if (negative_ || exponent_ < 0 || static_cast<std::int64_t>(digits_.size()) + exponent_ > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const std::string whole = digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    const auto result = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> PADecimal::int64Value() const {
    if (!negative_) {
        const auto u = uint64Value();
        if (!u || *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*u);
    }
    PADecimal magnitude = *this;
    magnitude.negative_ = false;
    const auto u = magnitude.uint64Value();
    // A negative magnitude may reach 2^63, which is one more than int64's maximum. Subtracting
    // from zero then converts modulo 2^64.
    if (!u || *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(0 - *u);
}
