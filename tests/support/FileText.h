// A file's whole content as bytes in a string, for tests that check what was written.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Empty when the file is missing or unreadable.
std::string readFileText(const std::filesystem::path& path);

}  // namespace testing_support
