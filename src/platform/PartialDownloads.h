// Partly written downloads. A download is written into a hidden file beside its target,
// ".NAME.download-XXXXXX" (six letters or digits), which is renamed over the target once
// complete. While the download runs, the file is held under an exclusive
// advisory lock (flock) on its open descriptor; a file of that name that nobody holds
// was left by a shell that stopped mid-download and belongs to no one.
//
// The file API sweeps such leftovers from the app's home when it starts, and never
// lists them. Safe to use from any thread: creating a file and removing a leftover are
// serialized, so a download's new file is never taken for one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class PartialDownloads {
  public:
    // Creates the temporary file for a download to `target` in the target's folder and
    // locks it; returns its open descriptor (the lock lasts as long as it is open) and
    // sets `path`, or returns -1 with errno set. Only a file that can be locked is ever
    // swept.
    static int create(const std::filesystem::path& target, std::string& path);
    // Whether a file name has the form of a temporary download file.
    static bool isPartialDownloadName(std::string_view name);
    // Removes, below the folder, every regular file with a temporary download name that
    // no running download holds (symbolic links are neither followed nor removed).
    // Returns how many were removed.
    static std::size_t sweep(const std::filesystem::path& folder);
};

}  // namespace platform
