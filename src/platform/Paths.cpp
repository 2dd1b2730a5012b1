/*
 * Resolves paths with std::filesystem and compares them element by element: isInside holds exactly
 * when every element of root matches the path's leading elements.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

fs::path realPath(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

}  // namespace platform
