// The mark that leaves a file or folder out of backups. Linux has no flag of its own for
// it; the desktop's convention is the extended attribute "user.xdg.robots.backup" set
// to "false", which backup tools read. Every plugin and the host mark their items here,
// so they all agree on the attribute and its value. Any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Sets the mark (excluded) or removes it; removing a mark that is not there succeeds.
// The system's error otherwise (no such file, a file system without user attributes).
std::error_code setExcludedFromBackup(const std::filesystem::path& path, bool excluded);
// True when the item carries the mark.
bool isExcludedFromBackup(const std::filesystem::path& path);

}  // namespace platform
