// hybridshell: runs a hybrid app folder in a window with a real web view. See
// ShellOptions::usage() for the command line.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "PageReporter.h"
#include "ShellOptions.h"
#include "bridge/HSNotifications.h"
#include "platform/AppFolders.h"
#include "platform/ExitCleanup.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "plugins/echo/EchoPlugin.h"
#include "plugins/sql-database/SQLDatabasePlugin.h"

namespace {

void registerPluginClasses() {
    EchoPlugin::registerClass();
    SQLDatabasePlugin::registerClass();
}

// Plays the window manager when the page asks (it posts any message to the handler
// "hsdrivewindow"), a step every 200 ms, so the page sees resign, pause, resume and
// active in that order.
void driveWindowOnRequest(platform::AppWindow& window) {
    window.webView().addScriptMessageHandler("hsdrivewindow", [&window](const std::string&) {
        platform::MainLoop::postAfter(0.2, [&window] { window.focusIn(); });
        platform::MainLoop::postAfter(0.4, [&window] { window.focusOut(); });
        platform::MainLoop::postAfter(0.6, [&window] { window.minimize(); });
        platform::MainLoop::postAfter(0.8, [&window] { window.restore(); });
        platform::MainLoop::postAfter(1.0, [&window] { window.focusIn(); });
    });
}

// The system's low-memory warnings become the application's memory warning.
void watchMemory(AppDelegate& delegate) {
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    if (!monitor) return;
    g_signal_connect(monitor, "low-memory-warning",
                     G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer data) {
                         static_cast<AppDelegate*>(data)->applicationDidReceiveMemoryWarning();
                         platform::NotificationCenter::defaultCenter().post(
                             platform::kApplicationDidReceiveMemoryWarning);
                     }),
                     &delegate);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ShellOptions::parse(std::vector<std::string>(argv + 1, argv + argc),
                                             HS_SAMPLE_APP_DIR, error);
    if (!options) {
        std::fprintf(stderr, "hybridshell: %s\n\n%s", error.c_str(), ShellOptions::usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(ShellOptions::usage().c_str(), stdout);
        return 0;
    }
    std::error_code ec;
    // Made absolute and normal once, here: the URLs built from these paths must compare
    // equal to the web view's own, normalised, ones ("./www" is "www").
    const auto appDir = std::filesystem::absolute(options->appDir, ec).lexically_normal();
    const auto home = options->home.empty()
                          ? std::filesystem::path()
                          : std::filesystem::absolute(options->home, ec).lexically_normal();
    if (ec || !std::filesystem::is_directory(appDir)) {
        std::fprintf(stderr, "hybridshell: no app folder at %s\n", options->appDir.c_str());
        return 2;
    }
    // A packaging error (no or a malformed config.xml) ends the run with its line, at
    // once, but not before the files that would be left behind are removed.
    platform::setFatalHandler([](std::string_view) {
        platform::runExitCleanups();
        std::fflush(stderr);
        std::_Exit(1);
    });
    if (!platform::AppWindow::initialize()) {
        std::fprintf(stderr, "hybridshell: cannot open a display (try xvfb-run -a)\n");
        return 2;
    }
    platform::AppFolders::configure(appDir, home);
    // SIGTERM and SIGINT end the shell as closing the window does: the main loop quits,
    // every will-terminate observer has its last word, and the exit status is 0.
    for (const int signal : {SIGTERM, SIGINT}) {
        g_unix_signal_add(
            signal,
            +[](gpointer) -> gboolean {
                platform::MainLoop::quit();
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
    registerPluginClasses();

    int status = 0;
    {
        AppDelegate delegate;
        delegate.didFinishLaunching();
        watchMemory(delegate);
        platform::AppWindow& window = *delegate.window();
        for (const auto& url : options->openURLs) {
            platform::MainLoop::post([&delegate, url] { delegate.openURL(url); });
        }
        if (options->driveWindow) driveWindowOnRequest(window);
        std::unique_ptr<PageReporter> reporter;
        if (options->report) {
            reporter = std::make_unique<PageReporter>(window.webView(), options->reportScript,
                                                      options->timeoutSeconds, [&](int s) {
                                                          status = s;
                                                          platform::MainLoop::quit();
                                                      });
        }
        window.run();
    }
    return status;
}
