/*
 * Reads a whole file through one descriptor: open without blocking, fstat to refuse anything but a
 * regular file or one over the limit, then read into a buffer that grows until end of file or one
 * byte past the limit.
 */
#include "platform/FileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string& error) {
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Closes the descriptor on every return path below, the error returns included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        error = tooLarge;
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t used = 0;
    // The file may grow while it is read: read up to one byte past the limit to see it.
    for (;;) {
        if (used == text.size()) {
            if (used > maxBytes) {
                error = tooLarge;
                return std::nullopt;
            }
            // Example with maxBytes 10 and a 10-byte file: after 10 bytes the buffer grows to
            // min(11, 4096) = 11, and a zero read then ends the loop, while an eleventh byte makes
            // used 11 and fails. An empty file starts at min(maxBytes + 1, 4096).
            text.resize(std::min(maxBytes + 1, std::max<std::size_t>(used * 2, 4096)));
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes) {
        error = tooLarge;
        return std::nullopt;
    }
    text.resize(used);
    return text;
}

}  // namespace platform
