// An exact decimal number: the significant digits as read, a sign and a power-of-ten
// exponent, so "0.1" or a 30-digit identifier survives a read and a write unchanged
// (a binary double would not). The JSON reader makes these for every number; the writer
// prints their text. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class PADecimal {
  public:
    // Exponents beyond this are refused: their plain text would not fit in memory.
    static constexpr std::int64_t kMaxExponent = 1'000'000'000;

    PADecimal() = default;  // zero

    // Text in the JSON number form (-, digits, optional fraction and exponent). Nothing
    // when the text is not such a number or its exponent is out of range.
    static std::optional<PADecimal> fromString(std::string_view text);
    static PADecimal fromInt64(std::int64_t value);
    static PADecimal fromUint64(std::uint64_t value);
    // The shortest text that reads back as the same double; nothing for NaN and infinities.
    static std::optional<PADecimal> fromDouble(double value);

    // Plain decimal text ("0.001", "1500"); scientific ("1.5e40") only when the plain form
    // would need more than 30 padding zeros. Valid JSON either way.
    std::string text() const;
    double doubleValue() const;
    // The value when it is a whole number that fits.
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    bool isZero() const { return digits_.empty(); }
    bool isNegative() const { return negative_; }
    bool isInteger() const { return exponent_ >= 0; }

    bool operator==(const PADecimal& other) const = default;

  private:
    bool negative_ = false;
    std::string digits_;         // significant digits, no leading or trailing zeros
    std::int64_t exponent_ = 0;  // value = digits x 10^exponent
};
