// A fresh Pulse for each test: app folders and user defaults in a temporary folder, a
// clock the test moves, and the engine's shared state emptied.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "analytics/api/Pulse.h"
#include "analytics/api/PulseGameAnalytics.h"
#include "analytics/api/PulseSocialAnalytics.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PASharedUDID.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/engine/PulseLocation.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/transport/PAHttp.h"
#include "analytics/util/PAUtil.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "support/CaptureLog.h"

class PulseFixture : public ::testing::Test {
  protected:
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("hs-pulse-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    double now = 1'700'000'000.0;
    std::unique_ptr<platform::UserDefaults> defaults;
    testing_support::CaptureLog log;

    void SetUp() override {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "app");
        std::ofstream(root / "app" / "Info.json")
            << R"({"CFBundleIdentifier": "org.test.pulse", "CFBundleVersion": "1.0"})";
        platform::AppFolders::configure(root / "app", root / "home");
        platform::Pasteboard::setDirectory(root / "pasteboards");
        reopenDefaults();
        platform::Clock::setSource([this] { return now; });
        // The service addresses live in the process, not the app home: an address an
        // earlier test set would make this one pack and send.
        PulseConfig::setCollectorURL("");
        PulseConfig::setBackupCollectorURL("");
        PulseConfig::setConfigServerURL("");
        PulseApp::shared().resetForTesting();
        PulseInternal::shared().setCrashReportEnabled(false);
        PulseSession::shared().resetForTesting();
        PulseInternal::shared().resetForTesting();
        PulseLocation::sharedInstance().take();
        PASharedUDID::resetForTesting();
        PulseThrift::sharedInstance().resetForTesting();
        PulseEnvelope::sharedInstance().resetForTesting();
    }

    void TearDown() override {
        drain();
        PulseInternal::shared().resetForTesting();
        PulseConfig::setStore(nullptr);
        defaults.reset();  // its last write, before the folder goes
        platform::Clock::setSource({});
        platform::Pasteboard::setDirectory({});
        std::filesystem::remove_all(root);
    }

    // The user defaults as a new process would read them.
    void reopenDefaults() {
        PulseConfig::setStore(nullptr);
        // What is still waiting reaches the file, as at the old process's exit; values a
        // test set straight into the store are written too.
        if (defaults) defaults->synchronize();
        defaults.reset();
        defaults = std::make_unique<platform::UserDefaults>(root / "home" / "defaults.json");
        PulseConfig::setStore(defaults.get());
    }

    // A new process: the engine's memory is gone, files and defaults stay.
    void restartProcess() {
        drain();
        PulseInternal::shared().resetForTesting();
        PulseSession::shared().resetForTesting();
        PulseApp::shared().resetForTesting();
        PulseInternal::shared().setCrashReportEnabled(false);
        reopenDefaults();
        PulseThrift::sharedInstance().resetForTesting();
        PulseEnvelope::sharedInstance().resetForTesting();
    }

    static void drain() { platform::MainLoop::runUntilIdle(); }
    static PulseInternal& engine() { return PulseInternal::shared(); }
    static void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

    void startAndDrain() {
        Pulse::startWithAppkey("test-key", PolicyLaunch, std::nullopt);
        drain();
    }
    void resign() {
        post(platform::kApplicationWillResignActive);
        drain();
    }
    void activate() {
        post(platform::kApplicationDidBecomeActive);
        drain();
    }
};
