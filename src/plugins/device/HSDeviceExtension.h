// The installation identifier: a random UUID made on first request and kept in the
// user defaults under "HSUUID", so every later request (from the device plugin or any
// other code) answers the same text until the defaults are cleared.
//
// Callable from any thread (the user defaults are locked).
#pragma once

#include <string>

namespace platform {
class UserDefaults;
}

inline constexpr const char* kHSUUIDKey = "HSUUID";

// The identifier stored in the given defaults, created and flushed on first use.
std::string uniqueAppInstanceIdentifier(platform::UserDefaults& defaults);
// The same, in the app's own defaults.
std::string uniqueAppInstanceIdentifier();
