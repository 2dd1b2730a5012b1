/*
 * Drives the device plugin through the test bridge under the "Device" service and checks its info
 * answer against the platform's own description of the machine. It also checks that the generated
 * identifier is stored in user defaults under HSUUID and flushed at once. The same value is shared
 * by getDeviceInfo, uniqueAppInstanceIdentifier and the free function, and a new one is generated
 * once that key is removed.
 */
#include "plugins/device/HSDevice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AppFolders.h"
#include "platform/DeviceInfo.h"
#include "platform/UserDefaults.h"
#include "plugins/device/HSDeviceExtension.h"
#include "support/bridge/PluginCalls.h"

namespace fs = std::filesystem;
using testing_support::PluginCalls;
using testing_support::TestHost;

class HSDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root / "bundle/www");
        // Folders are configured before the plugin is registered, so the plugin works against the
        // temporary bundle and home.
        platform::AppFolders::configure(root / "bundle", root / "home");
        host.registerPlugin(std::make_unique<HSDevice>(host.webView()), "HSDevice", "Device");
    }
    void TearDown() override { fs::remove_all(root); }

    // The process id keeps parallel runs of the suite apart; TearDown removes the whole tree.
    fs::path root = fs::temp_directory_path() / ("hs-device-plugin-" + std::to_string(::getpid()));
    TestHost host;
    PluginCalls calls{host};
};

TEST_F(HSDeviceTest, DescribesTheLinuxMachine) {
    const auto answer = calls.call("Device", "getDeviceInfo");
    ASSERT_EQ(answer.status, 1);
    const auto& info = platform::DeviceInfo::current();
    const platform::Json& d = answer.message;
    // Exactly six keys, so any key added to or dropped from the answer fails here.
    EXPECT_EQ(d.size(), 6u);
    EXPECT_EQ(d["platform"], "Linux");
    // An empty vendor is reported as "unknown" rather than as an empty string.
    EXPECT_EQ(d["manufacturer"], info.vendor.empty() ? "unknown" : info.vendor);
    EXPECT_EQ(d["model"], info.model);
    EXPECT_EQ(d["version"], info.osVersion);
    EXPECT_EQ(d["shell"], "3.8.0");
    // 36 characters is the textual UUID form: 32 hex digits and four hyphens.
    EXPECT_EQ(d["uuid"].get<std::string>().size(), 36u);
}

TEST_F(HSDeviceTest, IdentifierIsSharedKeptAndRemadeAfterClearing) {
    const std::string first = calls.call("Device", "getDeviceInfo").message["uuid"];
    EXPECT_EQ(calls.call("Device", "getDeviceInfo").message["uuid"], first);
    EXPECT_EQ(calls.call("Device", "uniqueAppInstanceIdentifier").message, first);
    EXPECT_EQ(uniqueAppInstanceIdentifier(), first);

    // Stored and flushed at once: a fresh reader of the file sees it.
    platform::UserDefaults reread(platform::UserDefaults::standard().file());
    EXPECT_EQ(reread.stringForKey("HSUUID"), first);

    // With the key gone, the next call must generate and store a fresh identifier.
    platform::UserDefaults::standard().removeObjectForKey("HSUUID");
    const std::string second = calls.call("Device", "getDeviceInfo").message["uuid"];
    EXPECT_NE(second, first);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("HSUUID"), second);
}
