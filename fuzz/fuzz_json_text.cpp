// The bridge's quick JSON road (HSJSONText: the reader of page batches, the writer of
// plugin answers, and the string and number writers the SQL rows are written with)
// against nlohmann::json on the same input. It is kept only because it is faster, so it
// must give exactly nlohmann's values and text; any difference aborts:
// - a text the quick reader takes, nlohmann reads to the same value, types, key order
//   and the sign of zero included (after the one documented difference: an unpaired
//   surrogate escape reads as U+FFFD, where nlohmann refuses the text);
// - every value nlohmann reads, the quick writer writes as dump() does, declining none;
// - the input as one string: written as dump() writes it when it is valid UTF-8
//   (platform::isValidUtf8), refused when dump() refuses it;
// - doubles made from the input's bytes, raw and as whole numbers and dyadic fractions
//   (the writer's short roads): written as dump() writes them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuietPlatform.h"
#include "bridge/HSJSONText.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace {

using platform::Json;

void require(bool condition) {
    if (!condition) std::abort();
}

// The value's text with every value's type before it: dump() alone tells 1.0 from 1 but
// not 1 from 1u. Keys in their order, and "-0.0" keeps the sign of zero.
std::string typedText(const Json& value) {
    std::string out(1, static_cast<char>('a' + static_cast<int>(value.type())));
    if (!value.is_structured()) return out + value.dump();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_object()) out += Json(it.key()).dump();
        out += typedText(*it);
    }
    return out + ';';
}

int hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = platform::hexDigitValue(text[i]);
        if (digit < 0) return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

// The text with the escape of each surrogate that has no partner written as \uFFFD:
// what the quick reader reads it as.
std::string withLoneSurrogatesReplaced(std::string_view text) {
    std::string out(text);
    bool inString = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\' || i + 1 >= out.size()) continue;
        if (out[i + 1] != 'u') {
            ++i;
            continue;
        }
        const int unit = hexUnit(out, i + 2);
        if (unit < 0) {
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < out.size() && out[i + 6] == '\\' &&
            out[i + 7] == 'u') {
            const int low = hexUnit(out, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) out.replace(i + 2, 4, "FFFD");
        i += 5;
    }
    return out;
}

void checkReading(std::string_view text) {
    Json quick;
    if (!hs_readJSONText(text, quick)) return;
    const Json expected = Json::parse(withLoneSurrogatesReplaced(text), nullptr, false);
    require(!expected.is_discarded());
    require(typedText(quick) == typedText(expected));
}

void checkWriting(std::string_view text) {
    const Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return;
    std::string quick;
    require(hs_appendJSONText(quick, value));
    require(quick == value.dump());
}

void checkString(std::string_view text) {
    std::string expected;
    bool dumps = true;
    try {
        expected = Json(std::string(text)).dump();
    } catch (const Json::exception&) {
        dumps = false;
    }
    require(dumps == platform::isValidUtf8(text));
    std::vector<char> room(6 * text.size() + 2);
    const char* end = hs_writeJSONString(room.data(), text);
    require((end != nullptr) == dumps);
    if (end) require(std::string_view(room.data(), end - room.data()) == expected);
    std::string appended;
    require(hs_appendJSONString(appended, text) == dumps);
    if (dumps) require(appended == expected);
}

void checkDouble(double value) {
    char room[kHSJSONMaxNumberLength];
    const char* end = hs_writeJSONDouble(room, value);
    require(std::string_view(room, end - room) == Json(value).dump());
}

void checkDoubles(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 8 <= size && at < 64 * 8; at += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, data + at, sizeof bits);
        double raw;
        std::memcpy(&raw, &bits, sizeof raw);
        checkDouble(raw);
        // A whole number below 2^51 in magnitude over a power of two up to 2^15.
        const auto whole = static_cast<std::int64_t>(bits >> 12) - (std::int64_t{1} << 51);
        checkDouble(std::ldexp(static_cast<double>(whole), -static_cast<int>(bits & 15)));
        checkDouble(static_cast<double>(whole % 1000000000000000));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkReading(text);
    checkWriting(text);
    checkString(text);
    checkDoubles(data, size);
    return 0;
}
