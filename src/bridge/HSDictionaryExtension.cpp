/*
 * Reads dictionary values for plugins through one lookup helper that treats anything but a JSON
 * object as empty, so every accessor answers its default or false for arrays, strings or null.
 * Integer reads coerce several JSON types, and the bounded overload builds on the plain one.
 */
#include "bridge/HSDictionaryExtension.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/Text.h"

namespace {

// Null both for a missing key and for a dict that is not an object; callers cannot tell the two
// apart.
const platform::Json* find(const platform::Json& dict, const std::string& key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &*it;
}

}  // namespace

bool existsValue(const platform::Json& dict, const std::string& expected, const std::string& key) {
    const platform::Json* v = find(dict, key);
    // A value that is not a string never matches, so the number 1 is never equal to expected "1".
    return v && v->is_string() && platform::asciiEqualIgnoringCase(v->get<std::string>(), expected);
}

std::int64_t integerValueForKey(const platform::Json& dict, const std::string& key,
                                std::int64_t defaultValue) {
    const platform::Json* v = find(dict, key);
    if (!v) return defaultValue;
    if (v->is_number_unsigned()) return static_cast<std::int64_t>(v->get<std::uint64_t>());
    if (v->is_number_integer()) return v->get<std::int64_t>();
    // Truncates toward zero: 3.9 gives 3, and -2.5 gives -2.
    if (v->is_number_float()) return static_cast<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    // Parses leading decimal digits only: "12px" gives 12, and "abc" or "" gives 0 rather than the
    // default.
    if (v->is_string()) return std::strtoll(v->get_ref<const std::string&>().c_str(), nullptr, 10);
    return defaultValue;
}

std::int64_t integerValueForKey(const platform::Json& dict, const std::string& key,
                                std::int64_t defaultValue, HSIntegerRange range) {
    const std::int64_t value = integerValueForKey(dict, key, defaultValue);
    // The sign test comes first because casting a negative value to unsigned would make it huge.
    // With range {1, 10}, both -5 and 0 give 1, and 42 gives 10.
    if (value < 0 || static_cast<std::uint64_t>(value) < range.first) {
        return static_cast<std::int64_t>(range.first);
    }
    if (static_cast<std::uint64_t>(value) > range.second) {
        return static_cast<std::int64_t>(range.second);
    }
    return value;
}

bool typeValueForKey(const platform::Json& dict, const std::string& key, bool* isArray,
                     bool* isNull, bool* isNumber, bool* isString) {
    const platform::Json* v = find(dict, key);
    if (!v) return true;
    if (isArray) *isArray = v->is_array();
    if (isNull) *isNull = v->is_null();
    // Booleans count as numbers here, matching valueForKeyIsNumber and the integer read.
    if (isNumber) *isNumber = v->is_number() || v->is_boolean();
    if (isString) *isString = v->is_string();
    return true;
}

bool valueForKeyIsArray(const platform::Json& dict, const std::string& key) {
    const platform::Json* v = find(dict, key);
    return v && v->is_array();
}

bool valueForKeyIsNull(const platform::Json& dict, const std::string& key) {
    const platform::Json* v = find(dict, key);
    return v && v->is_null();
}

bool valueForKeyIsString(const platform::Json& dict, const std::string& key) {
    const platform::Json* v = find(dict, key);
    return v && v->is_string();
}

bool valueForKeyIsNumber(const platform::Json& dict, const std::string& key) {
    const platform::Json* v = find(dict, key);
    return v && (v->is_number() || v->is_boolean());
}

platform::Json dictionaryWithLowercaseKeys(const platform::Json& dict) {
    platform::Json out = platform::Json::object();
    if (!dict.is_object()) return out;
    for (const auto& [key, value] : dict.items()) out[platform::asciiLowercase(key)] = value;
    return out;
}
