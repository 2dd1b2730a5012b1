// The bridge's quick road between JSON text and values: one pass over the text each
// way, for the text the page's JSON.stringify writes and the values plugins answer
// with. Large messages cross the bridge twice per call (the batch in, the answer out),
// so these passes are most of the bridge's own cost for them. Plugins that write their
// answers' text straight from their own data (SQL rows) use its string and number
// writers, so their text reads the same as an answer built from JSON values.
//
// Both give exactly what nlohmann::json gives for the texts and values they accept
// (the same value types, key order, number forms and escapes) and decline the rest:
// anything malformed or unusual (invalid UTF-8, a byte order mark, numbers out of range,
// nesting deeper than kHSJSONMaxNestingDepth, binary values) is left to the general
// road in HSJSONSerializing, which reports it. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Json.h"

// The deepest nesting of arrays and objects either road reads.
inline constexpr std::size_t kHSJSONMaxNestingDepth = 512;

// Reads one JSON value filling all of `text` (whitespace around it allowed). An unpaired
// surrogate escape reads as U+FFFD. False, with `value` unspecified, when the text is
// not one the quick road takes.
bool hs_readJSONText(std::string_view text, platform::Json& value);

// Appends `utf8` as a quoted JSON string, escaped as dump() escapes it. False, with
// `out` holding a partial text, when the bytes are not valid UTF-8.
bool hs_appendJSONString(std::string& out, std::string_view utf8);
// The same written at `p`, which has room for 6 * utf8.size() + 2 bytes: the end of what
// was written, or nullptr when the bytes are not valid UTF-8.
char* hs_writeJSONString(char* p, std::string_view utf8);

// Appends the compact text of `value` as nlohmann's dump() writes it. False, with `out`
// holding a partial text, when the value holds something the quick road does not write.
bool hs_appendJSONText(std::string& out, const platform::Json& value);

// Numbers written at `p`, which has room for kHSJSONMaxNumberLength bytes, exactly as
// dump() writes them (the shortest round-trip form of a double, "null" for infinities
// and NaN); they return the end of what they wrote.
inline constexpr std::size_t kHSJSONMaxNumberLength = 32;
char* hs_writeJSONDouble(char* p, double value);
char* hs_writeJSONInteger(char* p, std::int64_t value);
