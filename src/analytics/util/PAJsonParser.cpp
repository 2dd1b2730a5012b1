/*
 * Reads JSON text by recursive descent over a byte view, with c_ as the one read position.
 * fragmentWithString resets the shared state and calls scanValue. scanValue skips whitespace and
 * picks the list, dictionary, text, literal or number scanner from the first byte, and these call
 * back into it for nested values. Every scanner moves c_ past what it accepts. On failure it
 * appends an error and returns false. List and dictionary scanners then add their own error, so
 * the trace runs from the innermost cause outwards.
 */
#include "analytics/util/PAJsonParser.h"

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

// Accepts vertical tab and form feed as well as JSON's space, tab, newline and carriage return.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for any byte that is not a hex digit, which scanHexQuad treats as failure.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<PAJsonValue> PAJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    beginOperation();
    // Reset before the nil check, so c() reports 0 after a missing input.
    c_ = 0;
    if (!text) {
        text_ = {};
        addErrorWithCode(EINPUT, "Input was 'nil'");
        return std::nullopt;
    }
    text_ = *text;
    PAJsonValue value;
    if (!scanValue(value)) return std::nullopt;
    skipWhitespace();
    // Trailing whitespace is allowed; anything else fails. For "[1] x", c_ is left on the x.
    if (!atEnd()) {
        addErrorWithCode(ETRAILGARBAGE, "Garbage after JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<PAJsonValue> PAJsonParser::objectWithString(std::optional<std::string_view> text) {
    auto value = fragmentWithString(text);
    // The kind is checked only after a full parse. So "3" parses and then fails with EFRAGMENT as
    // the sole error, while a parse failure keeps the parser's own trace.
    if (value && !value->isArray() && !value->isObject()) {
        addErrorWithCode(EFRAGMENT, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

void PAJsonParser::skipWhitespace() {
    while (!atEnd() && isSpace(peek())) ++c_;
}

bool PAJsonParser::scanValue(PAJsonValue& out) {
    skipWhitespace();
    if (atEnd()) {
        addErrorWithCode(EEOF, "Unexpected end of string");
        return false;
    }
    const char ch = peek();
    switch (ch) {
        case '[':
            return scanArray(out);
        case '{':
            return scanObject(out);
        case '"': {
            std::string s;
            if (!scanString(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't':
            if (!scanLiteral("true", "Expected 'true'")) return false;
            out = true;
            return true;
        case 'f':
            if (!scanLiteral("false", "Expected 'false'")) return false;
            out = false;
            return true;
        case 'n':
            if (!scanLiteral("null", "Expected 'null'")) return false;
            out = nullptr;
            return true;
        // A plus sign gets its own number error rather than the generic unrecognised-character
        // one.
        case '+':
            addErrorWithCode(EPARSENUM, "Leading + disallowed in number");
            return false;
        default:
            if (ch == '-' || isDigit(ch)) return scanNumber(out);
            addErrorWithCode(EPARSE, "Unrecognised leading character");
            return false;
    }
}

// substr stops at the end of the text, so a cut-off word such as "tru" just compares unequal
// instead of reading past the end.
bool PAJsonParser::scanLiteral(std::string_view word, const char* error) {
    if (text_.substr(c_, word.size()) != word) {
        addErrorWithCode(EPARSE, error);
        return false;
    }
    c_ += word.size();
    return true;
}

// enterLevel runs before the bracket is consumed. On any failure leaveLevel is skipped, and the
// next beginOperation resets the depth. For "[[" the inner list reports "End of input while
// parsing array", and the outer one adds "Expected value while parsing array".
bool PAJsonParser::scanArray(PAJsonValue& out) {
    if (!enterLevel()) return false;
    ++c_;  // [
    PAJsonValue::Array array;
    skipWhitespace();
    if (!atEnd() && peek() == ']') {
        ++c_;
        leaveLevel();
        out = std::move(array);
        return true;
    }
    while (!atEnd()) {
        PAJsonValue element;
        if (!scanValue(element)) {
            addErrorWithCode(EPARSE, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(element));
        skipWhitespace();
        // A missing closing bracket after an element falls through to the end-of-input error
        // below.
        if (atEnd()) break;
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            // Only a comma directly before the bracket is a trailing comma. In "[1,,2]" the second
            // comma reaches scanValue and fails as an unrecognised character.
            if (!atEnd() && peek() == ']') {
                addErrorWithCode(ETRAILCOMMA, "Trailing comma disallowed in array");
                return false;
            }
            continue;
        }
        if (peek() == ']') {
            ++c_;
            leaveLevel();
            out = std::move(array);
            return true;
        }
        addErrorWithCode(EPARSE, "Expected ',' or ']' after array element");
        return false;
    }
    addErrorWithCode(EEOF, "End of input while parsing array");
    return false;
}

// Keys must be quoted texts. A repeated key replaces the earlier value in its first position, so
// {"a":1,"b":2,"a":3} reads as a:3 then b:2.
bool PAJsonParser::scanObject(PAJsonValue& out) {
    if (!enterLevel()) return false;
    ++c_;  // {
    PAJsonValue object = PAJsonValue::emptyObject();
    skipWhitespace();
    if (!atEnd() && peek() == '}') {
        ++c_;
        leaveLevel();
        out = std::move(object);
        return true;
    }
    while (!atEnd()) {
        skipWhitespace();
        if (atEnd()) break;
        if (peek() != '"') {
            addErrorWithCode(EPARSE, "Object key string expected");
            return false;
        }
        std::string key;
        // A broken key returns with only the text scanner's error; no dictionary context is added,
        // unlike a failing value.
        if (!scanString(key)) return false;
        skipWhitespace();
        if (atEnd() || peek() != ':') {
            addErrorWithCode(EPARSE, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        PAJsonValue value;
        if (!scanValue(value)) {
            // The key is named in the added error, above the value's own error.
            addErrorWithCode(EPARSE, platform::format("Object value expected for key: %@", key));
            return false;
        }
        object.set(std::move(key), std::move(value));
        skipWhitespace();
        if (atEnd()) break;
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (!atEnd() && peek() == '}') {
                addErrorWithCode(ETRAILCOMMA, "Trailing comma disallowed in object");
                return false;
            }
            continue;
        }
        if (peek() == '}') {
            ++c_;
            leaveLevel();
            out = std::move(object);
            return true;
        }
        addErrorWithCode(EPARSE, "Expected ',' or '}' after object value");
        return false;
    }
    addErrorWithCode(EEOF, "End of input while parsing object");
    return false;
}

// Checks the JSON number grammar by hand and then hands the exact slice to PADecimal, so "-0.5e+3"
// is accepted while "01", "-" and "1." fail. Callers guarantee the first byte is '-' or a digit.
// Scanning stops at the first byte that fits no part, so "1x" stops before x and leaves it to the
// caller.
bool PAJsonParser::scanNumber(PAJsonValue& out) {
    const std::size_t start = c_;
    if (peek() == '-') {
        ++c_;
        if (atEnd() || !isDigit(peek())) {
            addErrorWithCode(EPARSENUM, "No digits after initial minus");
            return false;
        }
    }
    // A single 0 may start the integer part but may not be followed by more digits; "0.5" and
    // "0e1" are fine.
    if (peek() == '0') {
        ++c_;
        if (!atEnd() && isDigit(peek())) {
            addErrorWithCode(EPARSENUM, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        while (!atEnd() && isDigit(peek())) ++c_;
    }
    if (!atEnd() && peek() == '.') {
        ++c_;
        if (atEnd() || !isDigit(peek())) {
            addErrorWithCode(EPARSENUM, "No digits after decimal point");
            return false;
        }
        while (!atEnd() && isDigit(peek())) ++c_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++c_;
        if (!atEnd() && (peek() == '+' || peek() == '-')) ++c_;
        if (atEnd() || !isDigit(peek())) {
            addErrorWithCode(EPARSENUM, "No digits after exponent");
            return false;
        }
        while (!atEnd() && isDigit(peek())) ++c_;
    }
    // A number the grammar accepted but PADecimal rejects is still reported as a number error.
    auto decimal = PADecimal::fromString(text_.substr(start, c_ - start));
    if (!decimal) {
        addErrorWithCode(EPARSENUM, "Failed creating decimal instance");
        return false;
    }
    out = std::move(*decimal);
    return true;
}

// Copies plain byte runs through scanUtf8Run and decodes escapes through scanEscape, until the
// closing quote. The opening quote was already checked by the caller.
bool PAJsonParser::scanString(std::string& out) {
    ++c_;  // opening quotation mark
    while (!atEnd()) {
        const auto ch = static_cast<unsigned char>(peek());
        if (ch == '"') {
            ++c_;
            return true;
        }
        if (ch == '\\') {
            if (!scanEscape(out)) return false;
            continue;
        }
        // Raw bytes below 0x20 must be escaped: a literal tab fails with "Unescaped control
        // character '0x9'".
        if (ch < 0x20) {
            addErrorWithCode(ECTRL, platform::format("Unescaped control character '0x%x'", ch));
            return false;
        }
        if (!scanUtf8Run(out)) return false;
    }
    addErrorWithCode(EEOF, "Unexpected EOF while parsing string");
    return false;
}

// Appends a whole run of ordinary bytes in one step. It stops before a quote, backslash or control
// byte so that scanString handles them. A multi-byte sequence is accepted only when
// platform::utf8SequenceLength gives a non-zero length for it.
bool PAJsonParser::scanUtf8Run(std::string& out) {
    const std::size_t start = c_;
    while (!atEnd()) {
        const auto ch = static_cast<unsigned char>(peek());
        if (ch == '"' || ch == '\\' || ch < 0x20) break;
        if (ch < 0x80) {
            ++c_;
            continue;
        }
        const std::size_t length = platform::utf8SequenceLength(text_.substr(c_));
        if (length == 0) {
            addErrorWithCode(EUNICODE, "Broken unicode character");
            return false;
        }
        c_ += length;
    }
    out.append(text_.substr(start, c_ - start));
    return true;
}

// Checks that four bytes remain before reading any of them, and moves c_ only on success; "00e9"
// yields 0xE9.
bool PAJsonParser::scanHexQuad(unsigned& out) {
    if (text_.size() - c_ < 4) {
        addErrorWithCode(EUNICODE, "Missing hex quad");
        return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(text_[c_ + i]);
        if (digit < 0) {
            addErrorWithCode(EUNICODE, "Missing hex digit in quad");
            return false;
        }
        out = out * 16 + static_cast<unsigned>(digit);
    }
    c_ += 4;
    return true;
}

bool PAJsonParser::scanEscape(std::string& out) {
    ++c_;  // backslash
    if (atEnd()) {
        addErrorWithCode(EEOF, "Unexpected EOF while parsing string");
        return false;
    }
    const char ch = peek();
    // The byte after the backslash is consumed before the switch, so a failing escape leaves c_
    // past it.
    ++c_;
    switch (ch) {
        case '"':
        case '\\':
        case '/':
            out += ch;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            addErrorWithCode(EESCAPE, platform::format("Illegal escape sequence '0x%x'",
                                                       static_cast<unsigned char>(ch)));
            return false;
    }
    unsigned unit = 0;
    if (!scanHexQuad(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        addErrorWithCode(EUNICODE, "Invalid high character in surrogate pair");
        return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (text_.substr(c_, 2) != "\\u") {
            addErrorWithCode(EUNICODE, "Missing low character in surrogate pair");
            return false;
        }
        c_ += 2;
        unsigned low = 0;
        if (!scanHexQuad(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) {
            addErrorWithCode(EUNICODE, "Invalid low surrogate char");
            return false;
        }
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    platform::appendUtf8(out, unit);
    return true;
}
