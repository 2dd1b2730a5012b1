// An app for the platform's AppFolders in a TempFolder: the app folder "bundle" with its
// "www", and the home "home" with the folders AppFolders makes in it. The constructor
// configures AppFolders on them; configure() again after changing the bundle's
// Info.json. Everything goes with the object; AppFolders keeps pointing at the removed
// folders until the next test configures it.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/TempFolder.h"

namespace testing_support {

class TempAppHome {
  public:
    explicit TempAppHome(std::string_view prefix);

    // The folder that holds bundle/ and home/, for a test's other files.
    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path bundle() const { return folder_ / "bundle"; }
    std::filesystem::path home() const { return folder_ / "home"; }
    void configure() const;

  private:
    TempFolder folder_;
};

}  // namespace testing_support
