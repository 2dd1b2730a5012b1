// Small text helpers every layer shares, on GLib where GLib has them: ASCII case
// folding and comparison. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with A-Z turned into a-z; every other byte (UTF-8 included) as it was.
std::string asciiLowercase(std::string_view text);
// Equal when equal after asciiLowercase().
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
