// Typed reads from a dictionary (a JSON object) for plugins: case-insensitive value
// tests, integers with defaults and bounds, type tests by key, lower-cased keys.
//
// Pure functions, callable from any thread. A value that is not an object behaves as
// an empty dictionary.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Json.h"

// Bounds for integerValueForKey: `first` is the lower bound, `second` the upper bound.
struct HSIntegerRange {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// True when the key holds a string equal to `expected` ignoring case.
bool existsValue(const platform::Json& dict, const std::string& expected, const std::string& key);
// The key's integer value (numbers, booleans and numeric strings), or the default when
// the key is missing or holds something else.
std::int64_t integerValueForKey(const platform::Json& dict, const std::string& key,
                                std::int64_t defaultValue);
// As above, then raised to at least range.first and lowered to at most range.second;
// a negative value counts as below every lower bound.
std::int64_t integerValueForKey(const platform::Json& dict, const std::string& key,
                                std::int64_t defaultValue, HSIntegerRange range);
// Fills each given flag with whether the key's value has that type; leaves them alone
// when the key is missing. Always true.
bool typeValueForKey(const platform::Json& dict, const std::string& key, bool* isArray,
                     bool* isNull, bool* isNumber, bool* isString);
bool valueForKeyIsArray(const platform::Json& dict, const std::string& key);
bool valueForKeyIsNull(const platform::Json& dict, const std::string& key);
bool valueForKeyIsString(const platform::Json& dict, const std::string& key);
bool valueForKeyIsNumber(const platform::Json& dict, const std::string& key);
// A copy with every key lower-cased; a later key folding onto an earlier one wins.
platform::Json dictionaryWithLowercaseKeys(const platform::Json& dict);
