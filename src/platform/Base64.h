// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) for byte buffers:
// the bridge's binary values, the plugins' data URLs and the tools' printouts all use
// this one codec.
//
// Decoding never fails: characters outside the alphabet (padding, spaces, line breaks,
// junk) are skipped, and a trailing group of one character yields nothing, so a text
// without its padding decodes whole. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace platform {

std::string base64Encode(std::span<const std::uint8_t> bytes);
Bytes base64Decode(std::string_view text);

}  // namespace platform
