#include "ShellMain.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "CreateCommand.h"
#include "DevCommand.h"
#include "PackageCommand.h"
#include "PageReporter.h"
#include "ShellOptions.h"
#include "bridge/HSNotifications.h"
#include "host/HSConfigParser.h"
#include "platform/AppFolders.h"
#include "platform/DocumentInteraction.h"
#include "platform/ExitCleanup.h"
#include "platform/InstallPaths.h"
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

void registerStockPlugins() {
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

namespace {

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

// Opens the web inspector on the page once the first page has loaded (before, there is
// nothing to inspect and WebKit ignores the request).
void openInspectorOnLoad(platform::WebView& view) {
    view.applySetting("InspectorEnabled", true);
    auto token = std::make_shared<platform::NotificationCenter::Token>(0);
    *token = platform::NotificationCenter::defaultCenter().addObserver(
        kHSPageDidLoadNotification, &view, [&view, token](const platform::Notification&) {
            platform::NotificationCenter::defaultCenter().removeObserver(*token);
            view.applySetting("ShowInspector", true);
        });
}

// What the window shows, as a PNG file; false (and the reason on stderr) when it cannot
// be saved.
bool saveScreenshot(GtkWidget* window, const std::string& file) {
    GdkWindow* surface = gtk_widget_get_window(window);
    GdkPixbuf* shot = surface
                          ? gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                       gdk_window_get_height(surface))
                          : nullptr;
    GError* error = nullptr;
    const bool saved = shot && gdk_pixbuf_save(shot, file.c_str(), "png", &error, nullptr);
    if (!saved) {
        std::fprintf(stderr, "hybridshell: cannot save the screenshot %s: %s\n", file.c_str(),
                     error ? error->message : "the window shows nothing");
    }
    if (error) g_error_free(error);
    if (shot) g_object_unref(shot);
    return saved;
}

// Says why the app folder cannot be used, or "" when it can: a missing one, or one that
// may not be examined (a folder on its path that may not be searched, or the folder itself
// may not be read).
std::string appFolderProblem(const std::filesystem::path& appDir) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(appDir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        return "cannot examine the app folder " + appDir.string() + ": " + ec.message();
    }
    if (!folder) return "no app folder at " + appDir.string();
    if (::access(appDir.c_str(), R_OK | X_OK) != 0) {
        return "cannot examine the app folder " + appDir.string() + ": " +
               std::error_code(errno, std::generic_category()).message();
    }
    return {};
}

}  // namespace

int shellMain(int argc, char** argv, const char* installPrefix) {
    if (installPrefix && *installPrefix) platform::InstallPaths::setInstallPrefix(installPrefix);
    if (argc > 1 && std::string(argv[1]) == "create") {
        return create_command::run(std::vector<std::string>(argv + 2, argv + argc),
                                   platform::InstallPaths::templates().string(),
                                   platform::InstallPaths::pageLibraryTypes().string());
    }
    if (argc > 1 && std::string(argv[1]) == "package") {
        return package_command::run(std::vector<std::string>(argv + 2, argv + argc));
    }
    // `dev` runs the app in the current folder unless told another, inspector open,
    // reloading it as its files change.
    const bool dev = argc > 1 && std::string(argv[1]) == "dev";
    std::string error;
    auto options =
        ShellOptions::parse(std::vector<std::string>(argv + (dev ? 2 : 1), argv + argc),
                            dev ? "." : platform::InstallPaths::sampleApp().string(), error);
    if (!options) {
        std::fprintf(stderr, "hybridshell: %s\n\n%s", error.c_str(), ShellOptions::usage().c_str());
        return 2;
    }
    if (dev) options->inspect = true;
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
    if (ec) {
        std::fprintf(stderr, "hybridshell: no app folder at %s\n", options->appDir.c_str());
        return 2;
    }
    if (const std::string problem = appFolderProblem(appDir); !problem.empty()) {
        std::fprintf(stderr, "hybridshell: %s\n", problem.c_str());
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
    // Without an identifier in Info.json, config.xml's widget id names the app (its home,
    // its settings file).
    const auto widgetId = HSConfigParser::widgetIdentifier(appDir / "config.xml");
    platform::AppFolders::configure(appDir, home, widgetId.value_or(""));
    const auto& info = platform::AppFolders::infoDictionary();
    const auto infoId = info.find("CFBundleIdentifier");
    if (!widgetId && (infoId == info.end() || !infoId->is_string() || infoId->empty())) {
        platform::logf(
            "WARNING: neither Info.json's CFBundleIdentifier nor config.xml's widget id names "
            "the app; it is called %@, a name other apps may share.",
            platform::AppFolders::bundleIdentifier());
    }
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

    int status = 0;
    DevReload devReload;
    bool restart = false, launched = false;
    do {
        if (restart) {
            // Info.json and config.xml are read again by the folders and the new host.
            platform::AppFolders::configure(
                appDir, home, HSConfigParser::widgetIdentifier(appDir / "config.xml").value_or(""));
            restart = false;
        }
        AppDelegate delegate;
        delegate.didFinishLaunching();
        watchMemory(delegate);
        platform::AppWindow& window = *delegate.window();
        // Files handed to other applications are offered in GTK's chooser over the window.
        platform::DocumentInteraction::setShared(
            std::make_unique<platform::OpenWithChooser>(GTK_WINDOW(window.window())));
        installMediaPicker(*options, GTK_WINDOW(window.window()));
        // A restart (under dev) opens the app afresh, without the URLs.
        for (const auto& url : launched ? std::vector<std::string>() : options->openURLs) {
            platform::MainLoop::post([&delegate, url] { delegate.openURL(url); });
        }
        launched = true;
        if (options->driveWindow) driveWindowOnRequest(window);
        if (options->inspect) openInspectorOnLoad(window.webView());
        std::unique_ptr<PageReporter> reporter;
        if (options->report) {
            reporter = std::make_unique<PageReporter>(
                window.webView(), options->reportScript, options->timeoutSeconds, [&](int s) {
                    status = s;
                    if (s != 0 || options->screenshotFile.empty()) {
                        platform::MainLoop::quit();
                        return;
                    }
                    // The page has reported; what it changed last is drawn by then.
                    platform::MainLoop::postAfter(0.3, [&] {
                        if (!saveScreenshot(window.window(), options->screenshotFile)) status = 1;
                        platform::MainLoop::quit();
                    });
                });
        }
        std::unique_ptr<DevWatcher> watcher;
        if (dev) {
            watcher = std::make_unique<DevWatcher>(appDir, window.webView(), devReload, [&] {
                restart = true;
                platform::MainLoop::quit();
            });
        }
        window.run();
        watcher.reset();
        platform::MemoryPressure::onLowMemory({});
        platform::DocumentInteraction::setShared(nullptr);
        platform::MediaPicker::setShared(nullptr);
    } while (restart);
    platform::MainScreen::setShared(nullptr);
    return status;
}
