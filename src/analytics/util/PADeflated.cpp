#include "analytics/util/PADeflated.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

std::optional<platform::Bytes> PADeflated::deflatedDataPrefixedWith(
    std::optional<std::span<const std::uint8_t>> prefix, int level,
    std::span<const std::uint8_t> source) {
    const std::size_t prefixLength = prefix ? prefix->size() : 0;
    if (source.size() > std::numeric_limits<uLong>::max() / 2) return std::nullopt;
    // Room for the worst case: the classic estimate, or zlib's own bound where that is
    // larger (an incompressible or empty source), so compression never runs out of room.
    const uLong sourceLength = static_cast<uLong>(source.size());
    const uLong room =
        std::max<uLong>(sourceLength + sourceLength / 1000 + 12, compressBound(sourceLength));
    platform::Bytes out;
    try {
        out.resize(prefixLength + room);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (prefixLength) std::memcpy(out.data(), prefix->data(), prefixLength);
    uLongf written = room;
    if (compress2(out.data() + prefixLength, &written, source.data(), sourceLength, level) !=
        Z_OK) {
        return std::nullopt;
    }
    out.resize(prefixLength + written);
    return out;
}

std::optional<platform::Bytes> PADeflated::deflatedData(std::span<const std::uint8_t> source) {
    return deflatedDataPrefixedWith(std::nullopt, kDefaultLevel, source);
}
