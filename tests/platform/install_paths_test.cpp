// Where a program finds the shell's files: beside it when installed, in the build tree it
// runs from, else under the install prefix it was given; never in another project's
// build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/InstallPaths.h"

namespace fs = std::filesystem;
using platform::InstallPaths::Layout;
using platform::InstallPaths::layoutFor;

namespace {

class InstallPathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() /
            ("install-paths-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void touch(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }
    fs::path root;
};

TEST_F(InstallPathsTest, FindsEachLayoutInItsOrder) {
    // An installed prefix, a build tree of ours, another project's build tree, and a
    // program that sits in none of them.
    touch("usr/bin/hybridshell");
    touch("usr/share/hybridshell/hybrid.js");
    touch("build/CMakeCache.txt");
    touch("build/js/hybrid.js");
    touch("build/tests/e2e/test_e2e_screens");
    touch("other/CMakeCache.txt");
    touch("other/bin/greeter-shell");
    fs::create_directories(root / "loose");

    // The library folder of the installed layout is the build's choice (lib/ or
    // lib/<multiarch>/); its end is fixed.
    const Layout installed{root / "usr/share/hybridshell", "hybridshell/webkit-extensions"};
    const Layout built{root / "build", root / "build/webkit-extensions"};
    struct Case {
        const char* name;
        fs::path executableDirectory;
        fs::path prefix;
        Layout expected;
    } cases[] = {
        {"installed", root / "usr/bin", {}, installed},
        {"installed wins over the prefix", root / "usr/bin", root / "elsewhere", installed},
        {"build tree, top", root / "build", {}, built},
        {"build tree, nested", root / "build/tests/e2e", {}, built},
        {"another project's tree falls back to the prefix", root / "other/bin", root / "usr",
         installed},
        {"another project's tree without a prefix", root / "other/bin", {}, {}},
        {"nothing anywhere", root / "loose", {}, {}},
        {"a prefix without the files", root / "loose", root / "other", {}},
    };
    for (const auto& c : cases) {
        const Layout found = layoutFor(c.executableDirectory, c.prefix);
        EXPECT_EQ(found.data, c.expected.data) << c.name;
        if (!c.expected.extensions.empty() && c.expected.extensions.is_relative()) {
            const fs::path tail = c.expected.extensions;
            EXPECT_EQ(found.extensions.parent_path().filename(), tail.parent_path()) << c.name;
            EXPECT_EQ(found.extensions.filename(), tail.filename()) << c.name;
            EXPECT_EQ(found.extensions.string().rfind((root / "usr/lib").string(), 0), 0u)
                << c.name;
        } else {
            EXPECT_EQ(found.extensions, c.expected.extensions) << c.name;
        }
    }
}

}  // namespace
