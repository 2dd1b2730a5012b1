// Where a path really leads, and whether it lies inside a folder: the checks that keep
// pages and files within the app's own folders. Pure functions over the file system's
// view at the time of the call, callable from any thread.
#pragma once

#include <filesystem>

namespace platform {

// The path with links and "." / ".." resolved as far as it exists; the lexically
// normal form when the file system cannot tell.
std::filesystem::path realPath(const std::filesystem::path& path);

// True when `path` is `root` or below it, compared element by element (so "/a/bc" is not
// inside "/a/b"). Both should be real paths.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace platform
