// Dynamic values shared by the bridge, the host and the plugins.
//
// Arguments, messages, dictionaries and settings are ordered JSON values (a dictionary
// keeps its insertion order); bytes are plain byte vectors, and json::binary inside a
// value. Header-only, no threads involved.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace platform
