// Safe indexed reads from an array (a JSON array) with a default.
//
// Pure function, callable from any thread.
#pragma once

#include <cstddef>

#include "platform/Json.h"

// The element at the index, or the default when the index is out of range or the
// element is null. Reading something that is not an array is caught and logged as
// "Exception - Name: %@ Reason: %@" and yields null.
platform::Json objectAtIndex(const platform::Json& array, std::size_t index,
                             const platform::Json& defaultValue);
