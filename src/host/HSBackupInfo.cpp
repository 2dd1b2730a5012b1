/*
 * Decides whether a storage item or its backup copy is newer from modification dates, walking a
 * folder entry by entry against the same relative paths on the other side.
 */
#include "host/HSBackupInfo.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A database's writes may still sit in its write-ahead log: the later of the two dates.
std::optional<fs::file_time_type> modificationDate(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto log = fs::last_write_time(path.string() + "-wal", ec);
    return ec ? time : std::max(time, log);
}

}  // namespace

bool HSBackupInfo::shouldBackup() const {
    return item(original, backup);
}

bool HSBackupInfo::shouldRestore() const {
    return item(backup, original);
}

bool HSBackupInfo::file(const std::string& a, const std::string& b) {
    const auto dateA = modificationDate(a);
    const auto dateB = modificationDate(b);
    // With no date for a there is nothing to copy from it; a dated a beside an undated b wins.
    if (!dateA && !dateB) return false;
    if (!dateA) return false;
    if (!dateB) return true;
    return *dateA > *dateB;
}

bool HSBackupInfo::item(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (!fs::exists(a, ec)) return false;
    // A missing b lands here too: an existing original folder with no backup folder goes to
    // file(), which finds no date for b and returns true.
    if (!fs::is_directory(a, ec) || !fs::is_directory(b, ec)) return file(a, b);
    for (fs::recursive_directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), a, ec);
        if (ec) break;
        if (file(it->path().string(), (fs::path(b) / relative).string())) return true;
    }
    return false;
}
