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
#include "platform/DocumentInteraction.h"
#include "platform/ExitCleanup.h"
#include "platform/Location.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/MainScreen.h"
#include "platform/MemoryPressure.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "platform/Reachability.h"
#include "platform/webkitgtk/CameraCapture.h"
#include "platform/webkitgtk/GdkMainScreen.h"
#include "platform/webkitgtk/GtkMediaPicker.h"
#include "platform/webkitgtk/OpenWithChooser.h"
#include "platform/webkitgtk/WebContext.h"
#include "plugins/analytics-plugin/AnalyticsPlugin.h"
#include "plugins/app-version/AppVersion.h"
#include "plugins/camera/HSCamera.h"
#include "plugins/device/HSDevice.h"
#include "plugins/echo/EchoPlugin.h"
#include "plugins/file-opener/FileOpener.h"
#include "plugins/file-transfer/HSFileTransfer.h"
#include "plugins/file/HSFile.h"
#include "plugins/geolocation/HSLocation.h"
#include "plugins/in-app-browser/HSInAppBrowser.h"
#include "plugins/keyboard/KeyboardPlugin.h"
#include "plugins/logger/HSLogger.h"
#include "plugins/network-information/HSConnection.h"
#include "plugins/splash-screen/HSSplashScreen.h"
#include "plugins/sql-database/SQLDatabasePlugin.h"
#include "plugins/toast/Toast.h"

namespace {

void registerPluginClasses() {
    EchoPlugin::registerClass();
    SQLDatabasePlugin::registerClass();
    HSDevice::registerClass();
    HSConnection::registerClass();
    AppVersion::registerClass();
    HSLogger::registerClass();
    HSLocation::registerClass();
    HSCamera::registerClass();
    HSFile::registerClass();
    HSFileTransfer::registerClass();
    FileOpener::registerClass();
    AnalyticsPlugin::registerClass();
    Toast::registerClass();
    KeyboardPlugin::registerClass();
    HSSplashScreen::registerClass();
    HSInAppBrowser::registerClass();
}

// Plays the window manager when the page asks (it posts any message to the handler
// "hsdrivewindow"), a step every 200 ms, so the page sees resign, pause, resume and
// active in that order. The message "close" closes the window instead, as its close
// button does.
void driveWindowOnRequest(platform::AppWindow& window) {
    window.webView().addScriptMessageHandler("hsdrivewindow", [&window](const std::string& what) {
        if (what == "close" || what == "\"close\"") {
            platform::MainLoop::postAfter(0.2, [&window] { window.close(); });
            return;
        }
        platform::MainLoop::postAfter(0.2, [&window] { window.focusIn(); });
        platform::MainLoop::postAfter(0.4, [&window] { window.focusOut(); });
        platform::MainLoop::postAfter(0.6, [&window] { window.minimize(); });
        platform::MainLoop::postAfter(0.8, [&window] { window.restore(); });
        platform::MainLoop::postAfter(1.0, [&window] { window.focusIn(); });
    });
}

// The system's low-memory warnings become the application's memory warning.
void watchMemory(AppDelegate& delegate) {
    platform::MemoryPressure::onLowMemory([&delegate] {
        delegate.applicationDidReceiveMemoryWarning();
        platform::NotificationCenter::defaultCenter().post(
            platform::kApplicationDidReceiveMemoryWarning);
    });
}

// Picks answer from --picker's file, else from GTK's file chooser and the camera window
// over the application's window (on the test pattern with --test-camera).
void installMediaPicker(const ShellOptions& options, GtkWindow* parent) {
    if (!options.pickerFile.empty()) {
        platform::MediaPicker::setShared(
            std::make_shared<platform::ScriptedMediaPicker>(options.pickerFile));
        return;
    }
    auto picker = std::make_shared<platform::GtkMediaPicker>(std::filesystem::path(), parent);
    if (!options.testCamera.empty()) {
        using Auto = platform::GtkCameraWindow::AutoAction;
        picker->setCameraLister([] { return std::vector{platform::CameraCapture::testPattern()}; });
        picker->setCameraAutoAction(options.testCamera == "take"     ? Auto::Take
                                    : options.testCamera == "cancel" ? Auto::Cancel
                                                                     : Auto::None);
    }
    platform::MediaPicker::setShared(std::move(picker));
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
    // The screen size reported about the device is the display's primary monitor.
    platform::MainScreen::setShared(std::make_shared<platform::GdkMainScreen>());
    if (!options->networkScript.empty()) {
        auto network = platform::ScriptedReachability::fromFile(options->networkScript, &error);
        if (!network) {
            std::fprintf(stderr, "hybridshell: --network %s\n", error.c_str());
            return 2;
        }
        platform::ReachabilitySource::setShared(std::move(network));
    }
    if (!options->locationScript.empty()) {
        auto fixes = platform::ScriptedLocationProvider::fromFile(options->locationScript, &error);
        if (!fixes) {
            std::fprintf(stderr, "hybridshell: --location %s\n", error.c_str());
            return 2;
        }
        platform::LocationProvider::setShared(std::move(fixes));
    }
    platform::AppFolders::configure(appDir, home);
    // The pages' web storage lives in the app's caches folder, where its backup finds it.
    platform::WebContext::setWebsiteDataDirectory(platform::AppFolders::cachesPath());
    if (!options->photoLibrary.empty()) {
        platform::PhotoLibrary::setLibraryPath(
            std::filesystem::absolute(options->photoLibrary, ec));
    }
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
        // Files handed to other applications are offered in GTK's chooser over the window.
        platform::DocumentInteraction::setShared(
            std::make_unique<platform::OpenWithChooser>(GTK_WINDOW(window.window())));
        installMediaPicker(*options, GTK_WINDOW(window.window()));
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
        platform::MemoryPressure::onLowMemory({});
        platform::DocumentInteraction::setShared(nullptr);
        platform::MediaPicker::setShared(nullptr);
    }
    platform::MainScreen::setShared(nullptr);
    return status;
}
