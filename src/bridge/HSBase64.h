// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) for byte buffers,
// as the bridge's category functions: they are the platform's codec (platform/Base64.h)
// under the names the plugins know.
//
// Decoding never fails: characters outside the alphabet (padding, spaces, line breaks,
// junk) are skipped, and a trailing group of one character yields nothing. Pure
// functions, callable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Base64.h"
#include "platform/Json.h"

inline std::string hs_base64EncodedString(std::span<const std::uint8_t> bytes) {
    return platform::base64Encode(bytes);
}
inline platform::Bytes hs_dataFromBase64String(std::string_view text) {
    return platform::base64Decode(text);
}

inline std::string base64EncodedString(std::span<const std::uint8_t> bytes) {
    return hs_base64EncodedString(bytes);
}
inline platform::Bytes dataFromBase64String(std::string_view text) {
    return hs_dataFromBase64String(text);
}
