// A fresh Pulse for each test: its own context (services, settings, the app's folders)
// in a temporary folder, with a clock the test moves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "analytics/api/Pulse.h"
#include "analytics/api/PulseContext.h"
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
    // The library for the app in root: its own services, settings and clock.
    std::unique_ptr<PulseContext> context;
    platform::UserDefaults* defaults = nullptr;  // the context's settings
    testing_support::CaptureLog log;

    void SetUp() override {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "app");
        std::ofstream(root / "app" / "Info.json")
            << R"({"CFBundleIdentifier": "org.test.pulse", "CFBundleVersion": "1.0"})";
        platform::Pasteboard::setDirectory(root / "pasteboards");
        startContext();
    }

    void TearDown() override {
        drain();
        context.reset();
        defaults = nullptr;
        platform::Pasteboard::setDirectory({});
        std::filesystem::remove_all(root);
    }

    void startContext() {
        PulseOptions options;
        options.bundle = root / "app";
        options.home = root / "home";
        // No service: a test that wants one names it.
        options.collectorURL = options.backupCollectorURL = options.configServerURL = "";
        options.clock = [this] { return now; };
        context = std::make_unique<PulseContext>(std::move(options));
        defaults = &context->settings();
        PulseInternal::shared().setCrashReportEnabled(false);
    }

    // A new process: the library's memory is gone, files and settings stay (what was
    // still waiting is written, as at the old process's exit).
    void restartProcess() {
        drain();
        context.reset();
        startContext();
    }
    // The settings as a new process would read them.
    void reopenDefaults() { restartProcess(); }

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
