/*
 * Wraps zlib's one-shot compress2 and a streaming inflate. Compression can write an optional
 * prefix ahead of the output. Inflation is capped at maxBytes and reports why it failed through
 * the error string. Each failure returns nothing rather than partial data.
 */
#include "analytics/util/PADeflated.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

std::optional<platform::Bytes> PADeflated::deflatedDataPrefixedWith(
    std::optional<std::span<const std::uint8_t>> prefix, int level,
    std::span<const std::uint8_t> source) {
    const std::size_t prefixLength = prefix ? prefix->size() : 0;
    // Capping the source at half of uLong's range keeps the room estimate below from overflowing.
    if (source.size() > std::numeric_limits<uLong>::max() / 2) return std::nullopt;
    // Room for the worst case: the classic estimate, or zlib's own bound where that is
    // larger (an incompressible or empty source), so compression never runs out of room.
    const uLong sourceLength = static_cast<uLong>(source.size());
    // For a 10,000-byte source the classic estimate is 10,000 + 10 + 12 = 10,022 bytes.
    // compressBound wins only where it is larger.
    const uLong room =
        std::max<uLong>(sourceLength + sourceLength / 1000 + 12, compressBound(sourceLength));
    platform::Bytes out;
    try {
        out.resize(prefixLength + room);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (prefixLength) std::memcpy(out.data(), prefix->data(), prefixLength);
    // written starts as the room available and comes back as the bytes actually produced, which
    // the resize then keeps.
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

std::optional<platform::Bytes> PADeflated::inflatedData(std::span<const std::uint8_t> source,
                                                        std::size_t maxBytes, std::string& error) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        error = "zlib could not start";
        return std::nullopt;
    }
    platform::Bytes out;
    std::uint8_t chunk[16384];
    std::size_t offset = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        // zlib counts in uInt: feed a large source in slices.
        if (stream.avail_in == 0 && offset < source.size()) {
            const std::size_t slice =
                std::min<std::size_t>(source.size() - offset, std::numeric_limits<uInt>::max());
            stream.next_in = const_cast<Bytef*>(source.data() + offset);
            stream.avail_in = static_cast<uInt>(slice);
            offset += slice;
        }
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - stream.avail_out;
        // The cap is checked before appending, so the result never grows past maxBytes.
        if (out.size() + produced > maxBytes) {
            inflateEnd(&stream);
            error = "inflates past " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        out.insert(out.end(), chunk, chunk + produced);
        // Z_BUF_ERROR with all input consumed means the stream stopped before its end. An empty
        // source ends here too.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && offset == source.size()) {
            inflateEnd(&stream);
            error = "the compressed stream ends early";
            return std::nullopt;
        }
        // A Z_BUF_ERROR while input remains only means no progress this round. Any other status,
        // such as Z_DATA_ERROR, leaves the loop.
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    // Both values are read before inflateEnd releases the stream.
    const bool trailing = stream.avail_in > 0 || offset < source.size();
    const char* message = stream.msg;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        error = std::string("the compressed stream is damaged") +
                (message ? std::string(" (") + message + ")" : std::string());
        return std::nullopt;
    }
    if (trailing) {
        error = "bytes follow the end of the compressed stream";
        return std::nullopt;
    }
    return out;
}
