/*
 * Writes an app folder with an Info.json and points AppFolders at it before the defaults store is
 * built, then makes that store PulseConfig's and starts Pulse with crash reports off; the
 * destructor detaches the store and deletes the whole root.
 */
#include "support/pulse/PulseBenchApp.h"

#include <fstream>

#include "analytics/api/Pulse.h"
#include "analytics/core/PulseConfig.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"

namespace {

// Written before the defaults file is opened under it.
const std::filesystem::path& prepared(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "app");
    std::ofstream(root / "app" / "Info.json")
        << R"({"CFBundleIdentifier": "org.bench.pulse", "CFBundleVersion": "1.0"})";
    platform::AppFolders::configure(root / "app", root / "home");
    return root;
}

}  // namespace

PulseBenchApp::PulseBenchApp(const std::filesystem::path& root)
    : root_(root), defaults_(prepared(root) / "home" / "defaults.json") {
    PulseConfig::setStore(&defaults_);
    Pulse::setCrashReportEnabled(false);
    Pulse::startWithAppkey("bench-key");
    // Runs whatever is queued on the main loop, including anything the start posted, before the
    // benchmark begins.
    platform::MainLoop::runUntilIdle();
}

PulseBenchApp::~PulseBenchApp() {
    // PulseConfig is detached first, since defaults_ dies with this object and the store pointer
    // would outlive it.
    PulseConfig::setStore(nullptr);
    std::filesystem::remove_all(root_);
}
