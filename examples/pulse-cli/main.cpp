// pulse-cli: records one session of a command-line tool with Pulse (a page view, events
// with a label, a count and attributes) and uploads it to a collector before it ends.
//
//   pulse-cli COLLECTOR_URL HOME [EVENT...]
//
// HOME is where Pulse keeps its settings, records and reports. Each EVENT is recorded as
// an event of that name. Exit status 0 when every report was accepted, 1 when one still
// waits on disk after 30 s, 2 bad usage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "analytics/api/Pulse.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"

namespace {

// Runs the main loop until no report waits in Pulse's envelope folder (each file goes
// once the collector has accepted it), for at most 30 s.
bool uploaded() {
    const std::filesystem::path reports = platform::AppFolders::cachesPath() / ".pulse";
    return platform::MainLoop::runUntil(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(reports, ec)) {
                if (entry.path().filename().string().ends_with("_envelope.log")) return false;
            }
            return true;
        },
        30);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: pulse-cli COLLECTOR_URL HOME [EVENT...]\n");
        return 2;
    }
    // No app folder of its own: the identifier names the tool's settings file.
    platform::AppFolders::configure(".", argv[2], "org.example.pulse-cli");
    Pulse::setCollectorURL(argv[1]);
    Pulse::setAppVersion("1.0.0");
    Pulse::startWithAppkey("pulse-cli-key", PolicyBackground, "examples");
    platform::MainLoop::runUntilIdle();  // begins the session

    Pulse::logPageView("main", 3);
    Pulse::event("run", "examples");
    Pulse::eventAcc("files", 12);
    Pulse::eventAttributes("options", {{"verbose", "no"}});
    for (int i = 3; i < argc; ++i) Pulse::event(argv[i]);
    platform::MainLoop::runUntilIdle();

    // The session ends when the tool leaves the foreground; PolicyBackground uploads it
    // then, after the installation's first report.
    bool ok = uploaded();
    Pulse::appWillResignActive();
    platform::MainLoop::runUntilIdle();
    ok = uploaded() && ok;
    Pulse::appWillTerminate();
    if (!ok) std::fprintf(stderr, "pulse-cli: a report was not accepted in time\n");
    return ok ? 0 : 1;
}
