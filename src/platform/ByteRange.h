// The byte range a request asks for with an HTTP "Range" header, so that media can seek
// and large files are served a piece at a time.
//
// Only single ranges in bytes are honoured ("bytes=a-b", "bytes=a-", "bytes=-n"); a
// header with several ranges or another unit is read as no header at all, which answers
// with the whole body, as HTTP allows. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;   // Partial: first byte served
    std::uint64_t length = 0;  // bytes served (Whole: the size)

    // The range of a body of `size` bytes that the header asks for; no header (or one
    // that is ignored) gives the whole body.
    static ByteRange fromHeader(const std::optional<std::string>& header, std::uint64_t size);

    // "bytes first-last/size" for a partial answer, "bytes */size" for an unsatisfiable one.
    std::string contentRange(std::uint64_t size) const;
};

}  // namespace platform
