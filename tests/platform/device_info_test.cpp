/*
 * Tests parseOsRelease, which turns os-release text into a key/value map, and DeviceInfo::read,
 * which takes a root folder and reads the DMI files under sys/class/dmi/id and the file
 * etc/os-release beneath it. The fixture builds that fake root in a temporary folder so each test
 * controls exactly which files exist.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/DeviceInfo.h"

namespace fs = std::filesystem;
using platform::DeviceInfo;
using platform::parseOsRelease;

TEST(OsRelease, QuotingEscapesAndJunk) {
    // Shows the parse rules: comment lines are skipped, both quote styles are stripped, backslash
    // escapes work inside double quotes, surrounding spaces are trimmed, and an unterminated
    // quote, an empty key or a line with no '=' is dropped, which leaves five keys.
    const auto values = parseOsRelease(
        "# comment\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID='12'\n"
        "ID=debian\n"
        "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n"
        "  BUG_REPORT_URL=\"https://x\"  \n"
        "BROKEN=\"no end\n"
        "=nokey\n"
        "no equals sign\n");
    EXPECT_EQ(values.at("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("ID"), "debian");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Say \"hi\" \\ there");
    EXPECT_EQ(values.at("BUG_REPORT_URL"), "https://x");
    EXPECT_EQ(values.count("BROKEN"), 0u);
    EXPECT_EQ(values.size(), 5u);
}

class DeviceRoot : public ::testing::Test {
  protected:
    // The process id in the folder name keeps concurrently running test processes from sharing a
    // root.
    fs::path root = fs::temp_directory_path() / ("hs-device-" + std::to_string(::getpid()));
    void SetUp() override {
        // The comma operator runs both creations, so both folders exist before any write.
        fs::create_directories(root / "sys/class/dmi/id"), fs::create_directories(root / "etc");
    }
    void TearDown() override { fs::remove_all(root); }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // read is called.
    void write(const fs::path& rel, const std::string& text) { std::ofstream(root / rel) << text; }
};

TEST_F(DeviceRoot, ReadsDmiAndOsRelease) {
    write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    write("etc/os-release", "NAME=\"Fedora Linux\"\nVERSION_ID=40\n");
    const DeviceInfo info = DeviceInfo::read(root);
    EXPECT_EQ(info.model, "ThinkPad X1 Carbon");
    EXPECT_EQ(info.vendor, "LENOVO");
    EXPECT_EQ(info.osName, "Fedora Linux");
    EXPECT_EQ(info.osVersion, "40");
    // This os-release has no PRETTY_NAME, so the expected pretty name is built from the name and
    // the version.
    EXPECT_EQ(info.osPrettyName, "Fedora Linux 40");
}

TEST_F(DeviceRoot, FallsBackWithoutDmiOrOsRelease) {
    // A placeholder product name counts as absent, so model falls back to machine; without
    // os-release, the OS name becomes "Linux" and the OS version becomes the kernel version.
    write("sys/class/dmi/id/product_name", "To Be Filled By O.E.M.\n");
    const DeviceInfo info = DeviceInfo::read(root);
    EXPECT_FALSE(info.machine.empty());
    EXPECT_EQ(info.model, info.machine);
    EXPECT_EQ(info.vendor, "");
    EXPECT_EQ(info.osName, "Linux");
    EXPECT_EQ(info.osVersion, info.kernelVersion);
}
