// A command-line program that records its run with Pulse and uploads it to a collector
// before it ends: pulse_program [COLLECTOR_URL] (default http://127.0.0.1:8080).
#include <filesystem>
#include <system_error>

#include "analytics/api/Pulse.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"

namespace {

// Runs the main loop until no report waits in Pulse's envelope folder (each file is
// deleted once the collector accepted it), for at most 30 s.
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
    // The app folder (its Info.json, when there is one, names the app) and the app's home,
    // where Pulse keeps its settings, records and reports. Without this call the home is
    // the shell's default one, ~/.local/share/hybridshell/<bundle identifier>.
    platform::AppFolders::configure(".", "notes-home");

    Pulse::setCollectorURL(argc > 1 ? argv[1] : "http://127.0.0.1:8080");
    // PolicyBackground: a session's records are uploaded when the app leaves the foreground.
    Pulse::startWithAppkey("notes-key", PolicyBackground, "command-line");

    // Pulse records on the main loop (GLib's default context), so nothing happens until
    // that loop runs: a GTK program runs it anyway, this one dispatches by hand. The first
    // pass begins the session.
    platform::MainLoop::runUntilIdle();
    Pulse::logPageView("editor", 42);
    Pulse::event("save");
    Pulse::event("export", "pdf");
    Pulse::eventAttributes("share", {{"to", "mail"}});
    platform::MainLoop::runUntilIdle();

    // Without a window the program reports its own life cycle. Resigning ends the session
    // and uploads it with its records, once the installation's first report (sent when
    // the first session began) is through.
    bool ok = uploaded();
    Pulse::appWillResignActive();
    platform::MainLoop::runUntilIdle();
    ok = uploaded() && ok;
    Pulse::appWillTerminate();
    return ok ? 0 : 1;
}
