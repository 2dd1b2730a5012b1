/*
 * Tests the AppVersion plugin through bridge calls. Each test writes an Info.json into a temporary
 * bundle for this process, points AppFolders at it and registers the plugin. It then checks the
 * message of each answer and what was logged. The second test also deletes the file and
 * reconfigures AppFolders, so that neither version key is present. In that case the plugin answers
 * with status 1 and a null message.
 */
#include "plugins/app-version/AppVersion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/AppFolders.h"
#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::PluginCalls;
using testing_support::TestHost;

class AppVersionTest : public ::testing::Test {
  protected:
    // Registration happens here, after AppFolders points at the new bundle, so each test must call
    // configure before its first plugin call.
    void configure(const Json& info) {
        fs::create_directories(root / "bundle/www");
        std::ofstream(root / "bundle/Info.json") << info.dump();
        platform::AppFolders::configure(root / "bundle", root / "home");
        host.registerPlugin(std::make_unique<AppVersion>(host.webView()), "AppVersion",
                            "AppVersion");
    }
    void TearDown() override { fs::remove_all(root); }

    // The process id keeps test processes that run in parallel from sharing a folder, and TearDown
    // removes it afterwards.
    fs::path root = fs::temp_directory_path() / ("hs-app-version-" + std::to_string(::getpid()));
    TestHost host;
    PluginCalls calls{host};
};

TEST_F(AppVersionTest, AnswersFromTheInformationList) {
    configure({{"CFBundleDisplayName", "Notes"},
               {"CFBundleIdentifier", "org.example.notes"},
               {"CFBundleShortVersionString", "2.1"},
               {"CFBundleVersion", "210"}});
    CaptureLog log;
    EXPECT_EQ(calls.call("AppVersion", "getAppName").message, "Notes");
    EXPECT_EQ(calls.call("AppVersion", "getPackageName").message, "org.example.notes");
    EXPECT_EQ(calls.call("AppVersion", "getVersionNumber").message, "2.1");
    EXPECT_EQ(calls.call("AppVersion", "getVersionCode").message, "210");
    // When every key is present, no fallback line may be logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppVersionTest, VersionNumberFallsBackToTheBuildThenToNothing) {
    configure({{"CFBundleVersion", "7"}});
    {
        CaptureLog log;
        EXPECT_EQ(calls.call("AppVersion", "getVersionNumber").message, "7");
        EXPECT_TRUE(log.contains("CFBundleShortVersionString was nil, attempting CFBundleVersion"));
        EXPECT_FALSE(log.contains("giving up"));
    }
    // Reconfiguring after the removal makes the lookups that follow see a bundle with no Info.json
    // at all.
    fs::remove(root / "bundle/Info.json");
    platform::AppFolders::configure(root / "bundle", root / "home");
    CaptureLog log;
    const auto answer = calls.call("AppVersion", "getVersionNumber");
    // A missing value still answers with status 1; only the message becomes null.
    EXPECT_EQ(answer.status, 1);
    EXPECT_TRUE(answer.message.is_null());
    EXPECT_TRUE(log.contains("CFBundleVersion was also nil, giving up"));
    const auto name = calls.call("AppVersion", "getAppName");
    EXPECT_EQ(name.status, 1);
    EXPECT_TRUE(name.message.is_null());
}
