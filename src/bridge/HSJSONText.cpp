/*
 * Turns JSON text into platform::Json values and values back into compact text, one pass each way,
 * signalling anything it declines with false or nullptr. The Reader walks a single cursor forward:
 * readValue dispatches on the first byte to the string, array, object, literal and number readers,
 * which build the value in place and pass the nesting depth down. The string reader and the string
 * writers share skipPlain, which copies runs of bytes needing no escape or UTF-8 check in bulk,
 * eight at a time where it can. Doubles try two exact forms, whole numbers and multiples of
 * 1/1024, before nlohmann's shortest round-trip writer.
 */
#include "bridge/HSJSONText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Text.h"

using platform::Json;

namespace {

// Eight bytes at a time: true when none of them needs a second look in a JSON string
// (a control character, '"', '\\', or a byte of a multi-byte UTF-8 sequence).
inline bool plainEight(const char* p) {
    // memcpy loads the eight bytes with no alignment demand on p. Each term below sets a byte's
    // high bit for one kind of special byte: below 0x20, equal to '"', equal to '\\', or already
    // 0x80 or above (the final | v). A borrow can flag a byte that sits above a special one, but
    // only when a special byte is present, so the true/false answer is exact.
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // XOR with the repeated character turns each byte equal to it into zero, and the zero-byte
    // test (x - ones) & ~x & highs then flags it.
    const std::uint64_t quote = v ^ (ones * '"');
    const std::uint64_t backslash = v ^ (ones * '\\');
    const std::uint64_t special = ((v - ones * 0x20) & ~v) | ((quote - ones) & ~quote) |
                                  ((backslash - ones) & ~backslash) | v;
    return (special & highs) == 0;
}

// The byte-by-byte twin of plainEight, for a tail shorter than eight bytes or for the block in
// which plainEight found a special byte.
inline bool plainByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The first position at or after `p` that is not plain.
inline const char* skipPlain(const char* p, const char* end) {
    while (end - p >= 8 && plainEight(p)) p += 8;
    while (p != end && plainByte(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Recursive-descent reader over one text. p_ only moves forward, and every read method returns
// false at the first byte it cannot take, leaving p_ wherever it stopped.
class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool readDocument(Json& value) {
        skipSpace();
        if (!readValue(value, 0)) return false;
        skipSpace();
        // The value must fill the text: "[1] x" reads [1] and then fails here.
        return p_ == end_;
    }

  private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word, std::size_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    // depth counts the arrays and objects already open; scalars ignore it. Any byte not matched
    // below, such as '+', '.' or a stray ']', goes to readNumber, which refuses it.
    bool readValue(Json& value, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '"': {
                ++p_;
                std::string text;
                if (!readString(text)) return false;
                value = std::move(text);
                return true;
            }
            case '[':
                return readArray(value, depth + 1);
            case '{':
                return readObject(value, depth + 1);
            case 't':
                // The value is set before the literal is checked; on a mismatch such as "tru" the
                // read fails and the value is left unspecified, as the header allows.
                value = true;
                return literal("true", 4);
            case 'f':
                value = false;
                return literal("false", 5);
            case 'n':
                value = nullptr;
                return literal("null", 4);
            default:
                return readNumber(value);
        }
    }

    bool readArray(Json& value, std::size_t depth) {
        // The top-level array enters at depth 1, so 512 nested arrays are read and the 513th is
        // refused; readObject counts the same way.
        if (depth > kHSJSONMaxNestingDepth) return false;
        ++p_;
        value = Json::array();
        // Each element is default-constructed in the array's storage by emplace_back and filled
        // there by readValue.
        auto& elements = value.get_ref<Json::array_t&>();
        skipSpace();
        // Only an immediate ']' makes an empty array. After a comma, a ']' reaches readNumber and
        // fails, so "[1,]" is refused.
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!readValue(elements.emplace_back(), depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            // Consumes the separator; any other byte, as in "[1 2]", ends the read.
            if (*p_++ != ',') return false;
        }
    }

    bool readObject(Json& value, std::size_t depth) {
        if (depth > kHSJSONMaxNestingDepth) return false;
        ++p_;
        value = Json::object();
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // One key buffer serves every member. It is cleared before each read because readString
        // appends.
        std::string key;
        for (;;) {
            skipSpace();
            // Keys must be strings: "{1:2}" fails here.
            if (p_ == end_ || *p_++ != '"') return false;
            key.clear();
            if (!readString(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_++ != ':') return false;
            skipSpace();
            // A repeated key keeps its first place and takes the last value.
            if (!readValue(value[key], depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    // The four hex digits at p_, or -1.
    long hexUnit() {
        // p_ moves only when all four digits are valid, so a failed read leaves it at the digits.
        // "00e9" gives 14 * 16 + 9 = 233.
        if (end_ - p_ < 4) return -1;
        long unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = platform::hexDigitValue(p_[i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        p_ += 4;
        return unit;
    }

    // After the opening quote; consumes the closing one.
    bool readString(std::string& out) {
        for (;;) {
            const char* run = p_;
            p_ = skipPlain(p_, end_);
            // Plain bytes are copied in one append. Whatever stopped skipPlain is a quote, a
            // control byte, a byte of 0x80 or above, or a backslash, handled in that order below.
            out.append(run, p_);
            // The text ended inside the string, with no closing quote.
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // A raw control byte, such as a literal newline, must be escaped in JSON.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                // utf8SequenceLength gives 0 for a sequence it rejects; an accepted sequence is
                // copied unchanged.
                const std::size_t length = platform::utf8SequenceLength(p_, end_);
                if (length == 0) return false;
                out.append(p_, length);
                p_ += length;
                continue;
            }
            // A backslash.
            if (++p_ == end_) return false;
            switch (*p_++) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!readEscapedUnit(out)) return false;
                    break;
                // Any other escape letter, such as \x, is refused.
                default:
                    return false;
            }
        }
    }

    // After "\u": a code unit, or a surrogate pair; an unpaired surrogate is U+FFFD.
    bool readEscapedUnit(std::string& out) {
        const long unit = hexUnit();
        if (unit < 0) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* mark = p_;
            p_ += 2;
            const long low = hexUnit();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                platform::appendUtf8(out, 0x10000 +
                                              ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                              (static_cast<std::uint32_t>(low) - 0xDC00));
                return true;
            }
            p_ = mark;  // the next escape is read on its own
        }
        // A lone low surrogate, or a high one without its pair, lands here.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            platform::appendUtf8(out, 0xFFFD);
        } else {
            platform::appendUtf8(out, static_cast<std::uint32_t>(unit));
        }
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Follows JSON's number grammar: an optional '-', then a single '0' or digits not starting
    // with 0, then an optional fraction and exponent that each need at least one digit. "01" stops
    // after the 0 and the caller fails on the stray '1'; "1." and "1e" fail here.
    bool readNumber(Json& value) {
        const char* start = p_;
        bool integral = true;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !isDigit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        // Integers that fit stay integers (unsigned when not negative), as nlohmann
        // reads them; the others are doubles.
        if (integral) {
            // Negative integers are read as int64 and the others as uint64. from_chars reports out
            // of range for, say, 18446744073709551616, which then falls through to the double read
            // below.
            if (*start == '-') {
                std::int64_t number = 0;
                const auto [end, error] = std::from_chars(start, p_, number);
                if (error == std::errc() && end == p_) {
                    value = number;
                    return true;
                }
            } else {
                std::uint64_t number = 0;
                const auto [end, error] = std::from_chars(start, p_, number);
                if (error == std::errc() && end == p_) {
                    value = number;
                    return true;
                }
            }
        }
        // Fractions, exponents and integers too large for 64 bits are read here;
        // 18446744073709551616 becomes the double 2^64.
        double number = 0;
        const auto [end, error] = std::from_chars(start, p_, number);
        // Out of range either way is the general reader's to judge.
        if (error != std::errc() || end != p_ || !std::isfinite(number)) return false;
        value = number;
        return true;
    }

    const char* p_;
    const char* end_;
};

template <class Number>
void appendInteger(std::string& out, Number value) {
    // 24 bytes hold the longest 64-bit integer text, 20 characters, as in "-9223372036854775808"
    // or "18446744073709551615".
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Zero counts as one digit: 999 gives 3, 1000 gives 4.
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
    // A fraction that is not a multiple of 1/1024, such as 0.1, is left to the general writer.
    // Nothing has been written yet, so p is untouched.
    if (static_cast<double>(units) != scaled) return nullptr;
    // |fraction| * 10^10, a whole number below 10^10; drop its trailing zeros.
    std::uint64_t digits = static_cast<std::uint64_t>(units < 0 ? -units : units) * 9765625;
    // 1024 * 9765625 is 10^10, so digits is |fraction| * 10^10. units is never 0 here, because the
    // caller passes only non-whole values and a nonzero fraction below 1/1024 fails the check
    // above, so the trailing-zero loop ends.
    int places = 10;
    while (digits % 10 == 0) {
        digits /= 10;
        --places;
    }
    const std::uint64_t magnitude = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
    // Leading zeros after the point are not significant, so a zero whole part counts only the
    // fraction's digits. Example 2.75: units 768, digits 7500000000 trimmed to 75 with 2 places, 1
    // + 2 = 3 significant, written "2.75".
    const int significant = (magnitude ? decimalDigits(magnitude) + places : decimalDigits(digits));
    if (significant > 15) return nullptr;
    // The sign comes from value, not whole, so -0.5, whose whole part is 0, still writes "-0.5".
    if (value < 0) *p++ = '-';
    p = std::to_chars(p, p + 20, magnitude).ptr;
    *p++ = '.';
    // Zeros between the point and the fraction digits: 0.0625 has units 64 and digits 625 with 4
    // places, so one zero gives "0.0625".
    for (int i = places - decimalDigits(digits); i > 0; --i) *p++ = '0';
    return std::to_chars(p, p + 20, digits).ptr;
}

}  // namespace

// Uses the same scan as readString: plain runs and valid multi-byte sequences are copied
// unchanged, and the remaining bytes (controls, '"', '\\') go to the platform escaper.
bool hs_appendJSONString(std::string& out, std::string_view utf8) {
    out += '"';
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    for (;;) {
        const char* run = p;
        p = skipPlain(p, end);
        out.append(run, p);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const std::size_t length = platform::utf8SequenceLength(p, end);
            if (length == 0) return false;
            out.append(p, length);
            p += length;
            continue;
        }
        ++p;
        platform::appendJSONEscapedByte(out, c);
    }
    out += '"';
    return true;
}

// Same scan as hs_appendJSONString, copying with memcpy into the caller's memory. No end is
// checked, so the room the header requires is the only bound.
char* hs_writeJSONString(char* p, std::string_view utf8) {
    *p++ = '"';
    const char* in = utf8.data();
    const char* const end = in + utf8.size();
    for (;;) {
        const char* run = in;
        in = skipPlain(in, end);
        std::memcpy(p, run, static_cast<std::size_t>(in - run));
        p += in - run;
        if (in == end) break;
        const auto c = static_cast<unsigned char>(*in);
        if (c >= 0x80) {
            const std::size_t length = platform::utf8SequenceLength(in, end);
            if (length == 0) return nullptr;
            std::memcpy(p, in, length);
            p += length;
            in += length;
            continue;
        }
        ++in;
        p = platform::writeJSONEscapedByte(p, c);
    }
    *p++ = '"';
    return p;
}

// Each call gets its own Reader, so calls share no state.
bool hs_readJSONText(std::string_view text, Json& value) {
    return Reader(text).readDocument(value);
}

// Recurses once per level of nesting in value. Keys also go through hs_appendJSONString, so a key
// with invalid UTF-8 fails the whole write. Members are written in the object's own iteration
// order.
bool hs_appendJSONText(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            appendInteger(out, value.get<std::int64_t>());
            return true;
        case Json::value_t::number_unsigned:
            appendInteger(out, value.get<std::uint64_t>());
            return true;
        case Json::value_t::number_float: {
            // A stack buffer of the size hs_writeJSONDouble stays within.
            char buffer[kHSJSONMaxNumberLength];
            const char* end = hs_writeJSONDouble(buffer, value.get<double>());
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            return true;
        }
        case Json::value_t::string:
            return hs_appendJSONString(out, value.get_ref<const std::string&>());
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                if (!hs_appendJSONText(out, element)) return false;
            }
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                if (!hs_appendJSONString(out, key)) return false;
                out += ':';
                if (!hs_appendJSONText(out, element)) return false;
            }
            out += '}';
            return true;
        }
        default:
            // Binary values and the parser's "discarded" marker.
            return false;
    }
}

char* hs_writeJSONDouble(char* p, double value) {
    // JSON has no text for infinities or NaN.
    if (!std::isfinite(value)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    // A whole number of at most 15 digits is written as its digits and ".0", which is
    // what the shortest round-trip form gives; it is also by far the most common value
    // (every INTEGER column arrives as a double). Zero keeps the general road for "-0.0".
    if (value != 0 && value > -1e15 && value < 1e15) {
        // The range test above keeps this conversion within int64, where converting a larger
        // double would be undefined, and keeps the digits to 15 at most. Example: 42.0 converts to
        // 42 and is written "42.0"; 42.5 fails the test below and tries the 1/1024 form.
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value) {
            p = hs_writeJSONInteger(p, whole);
            std::memcpy(p, ".0", 2);
            return p + 2;
        }
        // writeDyadicFraction writes nothing before it declines, so the general writer below
        // starts from the same p.
        if (char* end = writeDyadicFraction(p, value, whole)) return end;
    }
    // nlohmann's writer for the shortest round-trip form; it returns the end of what it wrote.
    return nlohmann::detail::to_chars(p, p + kHSJSONMaxNumberLength, value);
}

// An int64 needs at most 20 characters, well within kHSJSONMaxNumberLength.
char* hs_writeJSONInteger(char* p, std::int64_t value) {
    return std::to_chars(p, p + kHSJSONMaxNumberLength, value).ptr;
}
