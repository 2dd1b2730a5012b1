// A fresh folder under the system's temporary folder for the length of a test (RAII):
// removed with everything in it when the object goes. Its name is the given prefix and
// random letters, so tests that CTest runs in parallel never share one.
#pragma once

#include <filesystem>
#include <string_view>

namespace testing_support {

class TempFolder {
  public:
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace testing_support
