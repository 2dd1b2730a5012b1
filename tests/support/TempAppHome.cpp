/*
 * Creates bundle/www before configuring, then hands AppFolders the bundle and home paths;
 * configure() can be called again with the same two paths.
 */
#include "support/TempAppHome.h"

#include "platform/AppFolders.h"

namespace testing_support {

TempAppHome::TempAppHome(std::string_view prefix) : folder_(prefix) {
    std::filesystem::create_directories(bundle() / "www");
    configure();
}

void TempAppHome::configure() const {
    platform::AppFolders::configure(bundle(), home());
}

}  // namespace testing_support
