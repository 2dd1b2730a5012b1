#include "bridge/HSJSONSerializing.h"

#include <vector>

#include "bridge/HSJSONText.h"
#include "platform/Format.h"
#include "platform/Log.h"

std::optional<std::string> hs_JSONString(const platform::Json& value) {
    try {
        if (value.is_object()) return value.dump(2);
        std::string text;
        if (hs_appendJSONText(text, value)) return text;
        return value.dump();
    } catch (const platform::Json::exception& e) {
        platform::logf(value.is_object() ? "NSDictionary JSONString error: %@"
                                         : "NSArray JSONString error: %@",
                       e.what());
        return std::nullopt;
    }
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(long unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(long unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

struct Scan {
    bool tooDeep = false;
    std::vector<std::size_t> loneSurrogates;  // offsets of their "\u" escapes
};

// One pass over the text before the parser sees it. Nesting is bounded because
// everything that later walks a value (the writer, log lines, plugins) recurses once
// per level. Script strings may hold unpaired surrogates, which the page's
// JSON.stringify writes as escapes that no UTF-8 text can carry; they are found here
// so that they can read as U+FFFD instead of failing the whole text.
Scan scan(std::string_view text) {
    Scan result;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                const long unit = escapedUnit(text, i);
                if (unit < 0) {
                    ++i;  // any other escape; a malformed one is the parser's to refuse
                } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
                    i += 11;
                } else {
                    if (isHighSurrogate(unit) || isLowSurrogate(unit))
                        result.loneSurrogates.push_back(i);
                    i += 5;
                }
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kHSJSONMaxNestingDepth) {
                result.tooDeep = true;
                return result;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return result;
}

bool acceptable(const platform::Json& value, bool allowFragment) {
    if (allowFragment || value.is_array() || value.is_object()) return true;
    platform::logf("NSString JSONObject error: %@", "JSON text did not start with array or object");
    return false;
}

std::optional<platform::Json> parse(std::string_view text, bool allowFragment) {
    // Most text takes the quick road; what it declines gets the checks and the parser
    // that report the fault.
    platform::Json quick;
    if (hs_readJSONText(text, quick)) {
        if (!acceptable(quick, allowFragment)) return std::nullopt;
        return quick;
    }
    const Scan found = scan(text);
    if (found.tooDeep) {
        platform::logf("NSString JSONObject error: %@",
                       platform::format("JSON text nested deeper than %d levels",
                                        static_cast<int>(kHSJSONMaxNestingDepth)));
        return std::nullopt;
    }
    std::string repaired;
    if (!found.loneSurrogates.empty()) {
        repaired.assign(text);
        for (const std::size_t at : found.loneSurrogates) repaired.replace(at + 2, 4, "FFFD");
        text = repaired;
    }
    platform::Json value;
    try {
        value = platform::Json::parse(text);
    } catch (const platform::Json::exception& e) {
        platform::logf("NSString JSONObject error: %@", e.what());
        return std::nullopt;
    }
    if (!acceptable(value, allowFragment)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<platform::Json> hs_JSONObject(std::string_view text) {
    return parse(text, false);
}

std::optional<platform::Json> hs_JSONFragment(std::string_view text) {
    return parse(text, true);
}
