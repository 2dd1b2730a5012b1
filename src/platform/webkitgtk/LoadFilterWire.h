// The wire between the web process's request hook and the request filter in the
// application process: length-prefixed JSON frames over a Unix socket.
//
// A frame is a 4-byte length in host byte order followed by that many bytes of JSON.
// The web process sends one question per request and blocks for the answer, so each
// connection carries one exchange at a time. Both sides call these from the thread
// that owns the socket.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::loadfilter {

// The scheme that serves a filter's answer back to the page: the web process rewrites a
// taken request to "hs-filter://response/<token>".
inline constexpr const char* kResponseScheme = "hs-filter";
inline constexpr const char* kResponsePrefix = "hs-filter://response/";
// Frames larger than this are refused: a request's URL and headers never come close.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;

inline bool writeAll(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool readAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeFrame(int fd, std::string_view text) {
    if (text.size() > kMaxFrame) return false;
    auto size = static_cast<std::uint32_t>(text.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, text.data(), text.size());
}

inline std::optional<std::string> readFrame(int fd) {
    std::uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size) || size > kMaxFrame) return std::nullopt;
    std::string text(size, '\0');
    if (!readAll(fd, text.data(), size)) return std::nullopt;
    return text;
}

}  // namespace platform::loadfilter
