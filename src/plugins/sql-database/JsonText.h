// Appends JSON text for single values to a string, exactly as the bridge's JSON library
// renders them (its shortest round-trip doubles, "null" for infinities, its string
// escapes), so answers written straight from SQLite's columns read the same as answers
// built from JSON values. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqldb {

// A quoted JSON string of bytes that are already valid UTF-8.
void appendJsonString(std::string& out, std::string_view utf8);
void appendJsonDouble(std::string& out, double value);
void appendJsonInteger(std::string& out, std::int64_t value);

// The same numbers written at `p`, which has room for kMaxJsonNumberLength bytes;
// they return the end of what they wrote.
inline constexpr std::size_t kMaxJsonNumberLength = 32;
char* writeJsonDouble(char* p, double value);
char* writeJsonInteger(char* p, std::int64_t value);

}  // namespace sqldb
