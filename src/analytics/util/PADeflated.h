// zlib compression of report and request bodies: the zlib format (header, deflate
// stream, Adler-32) as compress2 writes it, optionally after a prefix. Pure functions;
// any thread (callers keep it off the main thread for large bodies).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Json.h"

class PADeflated {
  public:
    static constexpr int kDefaultLevel = -1;  // zlib's default

    // prefix + compressed source, or nothing when compression fails.
    static std::optional<platform::Bytes> deflatedDataPrefixedWith(
        std::optional<std::span<const std::uint8_t>> prefix, int level,
        std::span<const std::uint8_t> source);
    // No prefix, the default level.
    static std::optional<platform::Bytes> deflatedData(std::span<const std::uint8_t> source);
};
