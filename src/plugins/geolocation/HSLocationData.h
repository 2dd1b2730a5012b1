// What the geolocation plugin remembers between updates: the last position, the
// callbacks waiting for one position and the page's watches (watch id -> callback id).
//
// Main thread, owned by HSLocation.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Location.h"

class HSLocationData {
  public:
    unsigned locationStatus = 0;
    std::optional<platform::Location> locationInfo;
    std::optional<std::vector<std::string>> locationCallbacks;
    std::optional<std::map<std::string, std::string>> watchCallbacks;
};
