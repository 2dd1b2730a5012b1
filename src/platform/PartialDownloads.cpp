#include "platform/PartialDownloads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kMarker = ".download-";
constexpr std::size_t kRandomLength = 6;  // mkstemp's "XXXXXX"

// Creating a file and taking its lock, and checking a leftover and removing it, never
// interleave within the process.
std::mutex& lock() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

bool isAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Removes the file when it is a regular file that no one holds locked.
bool removeIfUnheld(const std::string& path) {
    std::lock_guard guard(lock());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool removed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

int PartialDownloads::create(const fs::path& target, std::string& path) {
    std::string temp = (target.parent_path() /
                        ("." + target.filename().string() + std::string(kMarker) + "XXXXXX"))
                           .string();
    std::lock_guard guard(lock());
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A file system without these locks fails the sweep's attempt just the same, so the
    // download goes on without one and its file is still passed by.
    ::flock(fd, LOCK_EX | LOCK_NB);
    path = std::move(temp);
    return fd;
}

bool PartialDownloads::isPartialDownloadName(std::string_view name) {
    // "." + at least one character + ".download-" + six letters or digits.
    if (name.size() < 2 + kMarker.size() + kRandomLength || name[0] != '.') return false;
    const std::size_t marker = name.size() - kRandomLength - kMarker.size();
    if (name.substr(marker, kMarker.size()) != kMarker) return false;
    for (char c : name.substr(name.size() - kRandomLength)) {
        if (!isAlphanumeric(c)) return false;
    }
    return true;
}

std::size_t PartialDownloads::sweep(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!isPartialDownloadName(it->path().filename().string())) continue;
        std::error_code statError;
        if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
        if (removeIfUnheld(it->path().string())) ++removed;
    }
    return removed;
}

}  // namespace platform
