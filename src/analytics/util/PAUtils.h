// The library's JSON entry points: each call uses a fresh reader or writer, and a
// failure is logged as a plain line with the error trace and gives nothing. Callable
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analytics/util/PAJsonValue.h"

class PAUtils {
  public:
    // Any value to text; logs "-JSONFragment failed. Error trace is: %@" on failure.
    static std::optional<std::string> JSONFragment(const PAJsonValue& value);
    // Text to a dictionary or list; logs "-JSONValue failed. Error trace is: %@" on failure.
    static std::optional<PAJsonValue> JSONValue(std::optional<std::string_view> text);
};
