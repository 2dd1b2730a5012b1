// JSON text to and from values for the bridge and the plugins: arrays are written
// compactly, dictionaries pretty-printed; reading accepts an array or an object (or,
// for fragments, any bare value).
//
// Reading refuses text nested deeper than kHSJSONMaxNestingDepth arrays and objects, so
// that nothing walking a value read from a page recurses without a bound, and reads an
// unpaired surrogate escape ("\ud83d" alone) as U+FFFD.
//
// Failures never throw: they are logged with fixed texts and yield nothing. Pure
// functions, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/HSJSONText.h"
#include "platform/Json.h"

// An array compactly, a dictionary pretty-printed, any other value compactly.
// Logs "NSArray JSONString error: %@" or "NSDictionary JSONString error: %@" on failure
// (text that is not valid UTF-8).
std::optional<std::string> hs_JSONString(const platform::Json& value);
// Text holding an array or an object; logs "NSString JSONObject error: %@" otherwise.
std::optional<platform::Json> hs_JSONObject(std::string_view text);
// Text holding any JSON value; same log text on failure.
std::optional<platform::Json> hs_JSONFragment(std::string_view text);

inline std::optional<std::string> JSONString(const platform::Json& value) {
    return hs_JSONString(value);
}
inline std::optional<platform::Json> JSONObject(std::string_view text) {
    return hs_JSONObject(text);
}
inline std::optional<platform::Json> JSONFragment(std::string_view text) {
    return hs_JSONFragment(text);
}
