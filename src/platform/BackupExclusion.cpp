/*
 * Marks a file for leaving out of backups with one user extended attribute. Setting writes exactly
 * the value's bytes, without a terminator. Checking reads the attribute back and requires both the
 * same length and the same bytes.
 */
#include "platform/BackupExclusion.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr const char* kAttribute = "user.xdg.robots.backup";
constexpr const char kExcluded[] = "false";
// Excludes the terminating NUL, so the attribute holds five bytes.
constexpr std::size_t kExcludedLength = sizeof kExcluded - 1;

}  // namespace

std::error_code setExcludedFromBackup(const std::filesystem::path& path, bool excluded) {
    const int result = excluded
                           ? ::setxattr(path.c_str(), kAttribute, kExcluded, kExcludedLength, 0)
                           : ::removexattr(path.c_str(), kAttribute);
    // Removing an attribute that was never set fails with ENODATA, which is counted as success
    // here.
    if (result == 0 || (!excluded && errno == ENODATA)) return {};
    return std::error_code(errno, std::system_category());
}

bool isExcludedFromBackup(const std::filesystem::path& path) {
    char value[16] = {};
    // Reads at most 15 bytes. An error (-1), a longer or shorter value, or different bytes all
    // give false.
    const ssize_t n = ::getxattr(path.c_str(), kAttribute, value, sizeof value - 1);
    return n == static_cast<ssize_t>(kExcludedLength) &&
           std::memcmp(value, kExcluded, kExcludedLength) == 0;
}

}  // namespace platform
