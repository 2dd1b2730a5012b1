// zlib compression of report and request bodies: the zlib format (header, deflate
// stream, Adler-32) as compress2 writes it, optionally after a prefix, and its bounded
// inverse for readers of such bodies. Pure functions;
// any thread (callers keep it off the main thread for large bodies).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

    // The inflated zlib stream, or nothing with the reason in `error`: a damaged stream,
    // one that ends early or has bytes after its end, or one that inflates past maxBytes
    // (checked while inflating, so a small body cannot make a huge allocation).
    static std::optional<platform::Bytes> inflatedData(std::span<const std::uint8_t> source,
                                                       std::size_t maxBytes, std::string& error);
};
