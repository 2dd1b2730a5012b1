/*
 * Drives HSViewController end to end through a scripted web view. It covers start-up from
 * config.xml, loading the start page, navigation decisions, bridge calls, the plugin registry,
 * preferences applied to the view, console capture, application events, the user-agent lock
 * between hosts, failed loads and orientation. TestableHost swaps in a ScriptedWebView, records
 * URLs instead of opening other applications, and reads its page library from a test file.
 * HostTest writes a fresh app folder for each test, and config.xml has to be written before
 * makeHost. Loads are simulated by calling the view delegate's shouldStartLoad, didStartLoad and
 * didFinishLoad in the order a web view does.
 */
#include "host/HSViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSCommandQueue.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "host/HSBundleInfo.h"
#include "host/HSConsoleCapture.h"
#include "host/HSInterfaceOrientation.h"
#include "host/HSWebViewDelegate.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/URLSchemeHandler.h"
#include "support/CaptureLog.h"
#include "support/Requests.h"
#include "support/ScriptedWebView.h"

// Answers "ping" with "pong". Outside the anonymous namespace, so that its class name,
// which registration by service name reads, is plain.
class PingPlugin : public HSPlugin {
  public:
    // The ping action is registered in the constructor, so a command for ping finds its handler by
    // name.
    explicit PingPlugin(platform::WebView* view) : HSPlugin(view) {
        registerAction("ping", &PingPlugin::ping);
    }
    // Records whether a command delegate was already attached when the host initialised the
    // plugin. The start-up test reads it.
    void pluginInitialize() override { initialized = commandDelegate() != nullptr; }
    void ping(const HSInvokedUrlCommand& command) {
        // Sends an Ok result carrying "pong" to the command's own callback id.
        commandDelegate()->sendPluginResult(
            HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok, "pong"),
            command.callbackId());
    }
    bool initialized = false;
};

namespace {

namespace fs = std::filesystem;
using platform::NavigationType;
using platform::URLRequest;
using testing_support::CaptureLog;
using testing_support::FatalStop;
using testing_support::ScriptedWebView;

// A host whose web view is scripted, which never opens other applications and whose
// page library is a test's file.
class TestableHost : public HSViewController {
  public:
    // Holds the URLs handed to other applications. It is filled only while applicationAvailable is
    // true.
    std::vector<std::string> opened;
    bool applicationAvailable = false;
    // Static so a test can set it before makeHost builds the host. Because it outlives each test,
    // the tests that set it clear it again.
    static inline fs::path library;

  protected:
    std::unique_ptr<platform::WebView> newWebView() override {
        return std::make_unique<ScriptedWebView>();
    }
    // When this returns false, the host posts the URL on the open-URL notification instead, as the
    // NavigationPolicy test shows.
    bool openURLInApplication(const std::string& url) override {
        if (applicationAvailable) opened.push_back(url);
        return applicationAvailable;
    }
    fs::path pageLibraryPath() const override { return library; }
};

using testing_support::request;

class HostTest : public ::testing::Test {
  protected:
    // Registers PingPlugin by class name. It then writes an app folder with a start page, an error
    // page, and an Info.json that declares two known orientations, one unknown name and the
    // sampleapp URL scheme.
    HostTest() {
        HSPluginRegistry::shared().registerClass<PingPlugin>("PingPlugin");
        // The process id and a growing serial give every fixture its own folder, even across tests
        // in one run.
        root_ = fs::temp_directory_path() /
                ("hs-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
        fs::create_directories(root_ / "app" / "www");
        write("www/index.html", "<html></html>");
        write("www/error.html", "<html>error</html>");
        write("Info.json",
              R"({"UISupportedInterfaceOrientations":["UIInterfaceOrientationPortrait",
                 "UIInterfaceOrientationLandscapeLeft", "Sideways"],
                 "CFBundleURLTypes":[{"CFBundleURLSchemes":["sampleapp"]}]})");
    }
    ~HostTest() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        std::ofstream(root_ / "app" / relative) << text;
    }
    // A config.xml around the given elements.
    void config(const std::string& body) {
        write("config.xml", "<?xml version=\"1.0\"?><widget>" + body + "</widget>");
    }
    // configure comes first because the host reads config.xml and Info.json from the app folder
    // while it is built. viewDidLoad then creates the view and starts the first load.
    std::unique_ptr<TestableHost> makeHost() {
        platform::AppFolders::configure(root_ / "app", root_ / "home");
        auto host = std::make_unique<TestableHost>();
        host->viewDidLoad();
        return host;
    }
    // The cast holds because TestableHost's newWebView always returns a ScriptedWebView.
    static ScriptedWebView& view(HSViewController& host) {
        return static_cast<ScriptedWebView&>(*host.webView());
    }
    // Asks the delegate as a link click would. A sub-frame request gets the start page as its main
    // document URL. Returns true when the navigation is allowed.
    static bool navigate(HSViewController& host, const std::string& url, bool mainFrame = true) {
        const auto r = request(url, mainFrame ? url : "file:///app/www/index.html");
        return host.webView()->delegate()->shouldStartLoad(*host.webView(), r,
                                                           NavigationType::LinkClicked, mainFrame);
    }
    // The start page's load as the web view reports it.
    static void finishLoad(HSViewController& host) {
        // Runs the policy check, then start, then finish for the current URL.
        auto& v = *host.webView();
        v.delegate()->shouldStartLoad(v, request(v.currentURL(), v.currentURL()),
                                      NavigationType::Other, true);
        v.delegate()->didStartLoad(v);
        v.delegate()->didFinishLoad(v);
    }

    CaptureLog log;
    fs::path root_;
    static inline int serial_ = 0;
};

// The start page keeps its query and fragment. The onload plugin is created and initialised during
// start-up, and its start-up time is logged.
TEST_F(HostTest, StartsUpAndLoadsTheStartPageWithQueryAndFragment) {
    config(R"(<content src="index.html?mode=test#top" />
              <feature name="Ping"><param name="native-class" value="PingPlugin" onload="TRUE" /></feature>)");
    auto host = makeHost();

    EXPECT_TRUE(log.contains("Hybrid shell native platform version 3.8.0 is starting."));
    EXPECT_TRUE(log.contains("Multi-tasking -> Device: YES, App: YES"));
    EXPECT_TRUE(log.contains("[HSTimer][ping]"));
    EXPECT_TRUE(log.contains("[HSTimer][TotalPluginStartup]"));
    // Service names are matched without regard to case, so PING finds the plugin declared as Ping.
    auto* ping = dynamic_cast<PingPlugin*>(host->getCommandInstance("PING"));
    ASSERT_NE(ping, nullptr);
    EXPECT_TRUE(ping->initialized);

    const auto& loads = view(*host).loadedRequests();
    ASSERT_EQ(loads.size(), 1u);
    const std::string page = "file://" + (root_ / "app" / "www" / "index.html").string();
    EXPECT_EQ(loads[0].url, page + "?mode=test#top");

    const std::string agent = view(*host).userAgent();
    EXPECT_EQ(agent, host->userAgent());
    // The agent ends with the host's identity number in parentheses. The second-host test uses
    // that number to tell two hosts apart.
    EXPECT_EQ(agent, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) (" +
                         std::to_string(host->identityNumber()) + ")");
    // The host holds the user-agent lock from start-up until its first load finishes.
    EXPECT_NE(host->userAgentLockToken(), 0);

    finishLoad(*host);
    EXPECT_EQ(host->userAgentLockToken(), 0);  // released by the first finished load
    EXPECT_TRUE(log.contains("Finished load of: " + page));
    EXPECT_EQ(HSBundleInfo::appURLScheme(), "sampleapp");
    // Only the two known orientation names are kept, and Sideways is dropped.
    EXPECT_EQ(host->supportedOrientations(),
              (std::vector<long>{HSInterfaceOrientation::Portrait,
                                 HSInterfaceOrientation::LandscapeLeft}));
}

// Without an error page, the error text is shown as an in-memory HTML string. With ErrorUrl, that
// page is loaded with the text percent-encoded into an error query.
TEST_F(HostTest, MissingStartPageShowsTheErrorPageOrTheInMemoryPage) {
    config(R"(<content src="missing.html" />)");
    auto plain = makeHost();
    EXPECT_TRUE(log.contains("ERROR: Start Page at 'www/missing.html' was not found."));
    EXPECT_TRUE(view(*plain).loadedRequests().empty());
    EXPECT_EQ(view(*plain).lastHTML(),
              "<html><body> ERROR: Start Page at 'www/missing.html' was not found. </body></html>");
    // The in-memory page's flag is used once: the first about:blank passes and a second one is
    // refused.
    EXPECT_TRUE(navigate(*plain, "about:blank"));  // the in-memory page itself may load
    EXPECT_FALSE(navigate(*plain, "about:blank"));
    plain.reset();

    config(R"(<content src="missing.html" /><preference name="ErrorUrl" value="error.html" />)");
    auto withErrorPage = makeHost();
    const auto& loads = view(*withErrorPage).loadedRequests();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].url, "file://" + (root_ / "app" / "www" / "error.html").string() +
                                "?error=ERROR%3A%20Start%20Page%20at%20%27www%2Fmissing.html%27%20"
                                "was%20not%20found.");
}

// The page library is appended as the last user script unless InjectPageLibrary is false. The
// preference name is matched without regard to case.
TEST_F(HostTest, InjectsThePageLibraryUnlessThePreferenceSaysNo) {
    write("hybrid.js", "window.hybrid = {};");
    TestableHost::library = root_ / "app" / "hybrid.js";
    struct Case {
        const char* preferences;
        bool injected;
    } cases[] = {
        {"", true},
        {R"(<preference name="InjectPageLibrary" value="true" />)", true},
        {R"(<preference name="injectpagelibrary" value="false" />)", false},
    };
    for (const auto& c : cases) {
        config(c.preferences);
        auto host = makeHost();
        const auto& scripts = view(*host).userScripts();
        // The library runs last, after the scripts it reads from.
        EXPECT_EQ(!scripts.empty() && scripts.back() == "window.hybrid = {};", c.injected)
            << c.preferences;
    }

    CaptureLog log;
    // A missing library file is logged as a warning, start-up goes on, and nothing of it is
    // injected.
    TestableHost::library = root_ / "nothere.js";
    config("");
    auto host = makeHost();
    for (const auto& script : view(*host).userScripts())
        EXPECT_EQ(script.find("window.hybrid = {}"), std::string::npos);
    EXPECT_TRUE(log.contains("WARNING: page library not found at"));
    TestableHost::library.clear();
}

// An absolute start URL is not resolved against the www folder.
TEST_F(HostTest, AbsoluteStartPageIsLoadedUnchanged) {
    config(R"(<content src="https://example.com/app/start?x=1" />)");
    auto host = makeHost();
    ASSERT_EQ(view(*host).loadedRequests().size(), 1u);
    EXPECT_EQ(view(*host).loadedRequests()[0].url, "https://example.com/app/start?x=1");
}

// Each URL goes through the whole host. The bridge signal is refused, and whitelisted, file, tel
// and data URLs load. Bad user parts, out-of-range ports, spaces and a malformed bridge fragment
// are refused. Schemes nobody serves are refused and posted on the open-URL notification.
TEST_F(HostTest, NavigationPolicy) {
    config(R"(<access origin="https://example.com" />)");
    auto host = makeHost();
    finishLoad(*host);

    std::vector<std::string> openRequests;
    // The observer collects every URL the host posts for plugins to open. It is removed at the end
    // so it does not outlive the vector it captures.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kHSPluginHandleOpenURLNotification, nullptr, [&](const platform::Notification& n) {
            openRequests.push_back(std::any_cast<std::string>(n.object));
        });

    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"hsbridge://ready", false},
        {"file:///etc/hosts", true},
        {"tel:+441234", true},
        {"data:text/html,hi", true},
        {"about:blank", false},
        {"https://example.com/page", true},
        {"https://EXAMPLE.com:8443/page", true},
        {"HTTPS://example.com/%7Euser/", true},
        {"https://user@evil.example.net/", false},
        {"https://example.com@evil.example.net/", false},
        {"https://example.com:99999/", false},
        {"https://exa mple.com/", false},
        {"file:///app/www/index.html#%01%ZZ", false},
        {"http://evil.example.net/", false},
        {"mailto:someone@example.com", false},
        {"nosuchscheme://somewhere", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigate(*host, c.url), c.allowed) << c.url;
    }
    EXPECT_TRUE(log.contains("ERROR whitelist rejection: url='http://evil.example.net/'"));
    EXPECT_EQ(openRequests,
              (std::vector<std::string>{"mailto:someone@example.com", "nosuchscheme://somewhere"}));

    // With an application available, the host opens the URL itself, still refuses the navigation
    // and posts nothing more.
    host->applicationAvailable = true;
    EXPECT_FALSE(navigate(*host, "otherapp://open"));
    EXPECT_EQ(host->opened, std::vector<std::string>{"otherapp://open"});
    EXPECT_EQ(openRequests.size(), 2u);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HostTest, BridgeSignalsRunThePagesCalls) {
    config(R"(<feature name="Ping"><param name="native-class" value="PingPlugin" /></feature>)");
    auto host = makeHost();
    auto& page = view(*host);
    const std::string queued = R"([["Ping1","Ping","ping",[]]])";
    // Only the fetch script gets an answer, and every other script returns empty.
    page.setResponder([&](const std::string& script) {
        return script.find("fetchQueuedCalls") != std::string::npos ? queued : std::string();
    });

    // The fragment form carries the batch itself; the frame's navigation is refused.
    EXPECT_FALSE(navigate(*host,
                          "file:///app/www/index.html#%01%5B%5B%22Ping2%22%2C%22ping%22%2C"
                          "%22ping%22%2C%5B%5D%5D%5D",
                          false));
    EXPECT_FALSE(navigate(*host, "hsbridge://ready", false));
    // Results are delivered on later main-loop passes, so the loop runs until two deliverResult
    // scripts have been evaluated.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] {
        int delivered = 0;
        for (const auto& s : page.scripts())
            delivered += s.find("deliverResult") != std::string::npos;
        return delivered == 2;
    }));
    std::vector<std::string> order;
    for (const auto& s : page.scripts()) {
        if (s.find("deliverResult('Ping2'") != std::string::npos) order.push_back("Ping2");
        if (s.find("deliverResult('Ping1'") != std::string::npos) order.push_back("Ping1");
    }
    // The fragment batch was handed over first, so Ping2 is answered before Ping1.
    EXPECT_EQ(order, (std::vector<std::string>{"Ping2", "Ping1"}));
}

// A plugin is created on its first lookup and then reused. A declared class that is not registered
// gives null and a log line. A name with no mapping also gives null.
TEST_F(HostTest, PluginRegistryCreatesByClassNameOnce) {
    config(R"(<feature name="Ping"><param name="native-class" value="PingPlugin" /></feature>
              <feature name="Ghost"><param name="native-class" value="NoSuchPlugin" /></feature>)");
    auto host = makeHost();
    HSPlugin* first = host->getCommandInstance("ping");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host->getCommandInstance("PiNg"), first);
    EXPECT_EQ(first->viewController(), host.get());

    EXPECT_EQ(host->getCommandInstance("Ghost"), nullptr);
    EXPECT_TRUE(log.contains("HSPlugin class NoSuchPlugin (pluginName: Ghost) does not exist."));
    EXPECT_EQ(host->getCommandInstance("unmapped"), nullptr);

    // Registering a second PingPlugin under a new name maps pong to the class PingPlugin. Because
    // instances are kept per class, ping now reaches the new instance as well.
    HSPlugin* second =
        host->registerPluginWithPluginName(std::make_unique<PingPlugin>(host->webView()), "Pong");
    EXPECT_EQ(host->pluginsMap().at("pong"), "PingPlugin");
    EXPECT_EQ(host->getCommandInstance("pong"), second);
    EXPECT_EQ(host->getCommandInstance("ping"), second);  // replaced under the same class name
}

// Preferences are stored under any case, and their parsed values are written into the web view's
// settings.
TEST_F(HostTest, PreferencesReachTheWebView) {
    config(R"(<preference name="DisallowOverscroll" value=" +0yes" />
              <preference name="PaginationMode" value="TopToBottom" />
              <preference name="PaginationBreakingMode" value="sideways" />
              <preference name="GapBetweenPages" value="12.5px" />
              <preference name="MediaPlaybackRequiresUserAction" value="false" />
              <preference name="UIWebViewDecelerationSpeed" value="fast" />)");
    platform::AppFolders::configure(root_ / "app", root_ / "home");
    TestableHost host;
    // The setting is made before viewDidLoad. The stored 3 reads back as "cloud" through
    // settingForKey.
    host.setSetting(3, "BackupWebStorage");
    host.viewDidLoad();

    EXPECT_EQ(host.settingForKey("backupwebstorage"), platform::Json("cloud"));
    EXPECT_EQ(host.settingForKey("DISALLOWOVERSCROLL"), platform::Json(" +0yes"));
    const auto& applied = view(host).settings();
    // " +0yes" turns Bounces off, TopToBottom gives 2, an unknown breaking mode gives 0 and
    // "12.5px" gives 12.5. The unrecognised deceleration speed leaves DecelerationRate unset.
    EXPECT_EQ(applied["Bounces"], false);
    EXPECT_EQ(applied["PaginationMode"], 2);
    EXPECT_EQ(applied["PaginationBreakingMode"], 0);
    EXPECT_EQ(applied["GapBetweenPages"], 12.5);
    EXPECT_EQ(applied["MediaPlaybackRequiresUserAction"], false);
    EXPECT_EQ(applied["KeyboardDisplayRequiresUserAction"], true);
    EXPECT_FALSE(applied.contains("DecelerationRate"));
    EXPECT_FALSE(applied.contains("AllowInlineMediaPlayback"));
}

// Mapped service names are given to pages as the first user script, lower-cased and here in
// alphabetical order. This happens even when the library itself is not injected.
TEST_F(HostTest, PagesLearnTheMappedServicesBeforeTheLibrary) {
    write("hybrid.js", "window.hybrid = {};");
    TestableHost::library = root_ / "app" / "hybrid.js";
    config(R"(<feature name="Ping"><param name="native-class" value="PingPlugin" /></feature>
              <feature name="NetworkStatus"><param name="native-class" value="X" /></feature>
              <preference name="InjectPageLibrary" value="false" />)");
    auto host = makeHost();
    const auto& scripts = view(*host).userScripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.front(), R"(window.__hybridServices = ["networkstatus","ping"];)");
    TestableHost::library.clear();
}

// Console capture is on by default and with ConsoleLog true. Messages sent to the hsconsole
// handler are logged through HSConsoleCapture with line breaks escaped, and the capture script is
// added exactly once.
TEST_F(HostTest, ThePagesConsoleGoesToTheLogUnlessThePreferenceSaysNo) {
    for (const char* preference : {"", R"(<preference name="ConsoleLog" value="true" />)"}) {
        config(preference);
        auto host = makeHost();
        auto& page = view(*host);
        ASSERT_TRUE(page.postMessage(
            "hsconsole", R"({"level":"warn","source":"app.js","line":12,"message":"two\nlines"})"))
            << preference;
        EXPECT_TRUE(log.contains("console.warn app.js:12: two\\nlines")) << preference;
        EXPECT_EQ(std::count(page.userScripts().begin(), page.userScripts().end(),
                             HSConsoleCapture::pageScript()),
                  1);
    }
    config(R"(<preference name="consolelog" value="false" />)");
    auto host = makeHost();
    // With ConsoleLog false, neither the handler nor the script is installed.
    EXPECT_FALSE(view(*host).hasMessageHandler("hsconsole"));
    for (const auto& script : view(*host).userScripts())
        EXPECT_NE(script, HSConsoleCapture::pageScript());
}

// BackgroundColor sets the view's background only when it parses. A bad value is logged and leaves
// the web's own background. InspectorEnabled sets the matching view setting.
TEST_F(HostTest, BackgroundColourAndInspectorPreferences) {
    struct Case {
        const char* preferences;
        std::optional<platform::Color> background;
        bool inspector;
        const char* logged;
    };
    const Case cases[] = {
        // No colour of ours: the web's own background shows.
        {"", std::nullopt, false, nullptr},
        {R"(<preference name="BackgroundColor" value="#3366CC" />
            <preference name="InspectorEnabled" value="true" />)",
         platform::Color{0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0, 1}, true, nullptr},
        {R"(<preference name="backgroundcolor" value="#00000080" />)",
         platform::Color{0, 0, 0, 0x80 / 255.0}, false, nullptr},
        {R"(<preference name="BackgroundColor" value="black" />)", std::nullopt, false,
         "BackgroundColor 'black' is not a colour (#rrggbb or #rrggbbaa)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferences);
        // A CaptureLog per case keeps each case's log check to its own host's lines.
        CaptureLog log;
        config(c.preferences);
        auto host = makeHost();
        finishLoad(*host);
        const auto& page = view(*host);
        ASSERT_EQ(page.backgroundColor().has_value(), c.background.has_value());
        if (c.background) {
            EXPECT_DOUBLE_EQ(page.backgroundColor()->red, c.background->red);
            EXPECT_DOUBLE_EQ(page.backgroundColor()->green, c.background->green);
            EXPECT_DOUBLE_EQ(page.backgroundColor()->blue, c.background->blue);
            EXPECT_DOUBLE_EQ(page.backgroundColor()->alpha, c.background->alpha);
        }
        EXPECT_EQ(page.settings()["InspectorEnabled"], c.inspector);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// Resign and pause are evaluated at once, and resume and active on a later main-loop pass, in
// posting order. The active event runs inside evalAndFetch, and termination clears the temporary
// folder.
TEST_F(HostTest, ApplicationEventsReachThePage) {
    config("");
    auto host = makeHost();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name :
         {platform::kApplicationWillResignActive, platform::kApplicationDidEnterBackground,
          platform::kApplicationWillEnterForeground, platform::kApplicationDidBecomeActive}) {
        center.post(name);
    }
    // Leaving the foreground is evaluated at once; coming back on a later pass.
    ASSERT_EQ(view(*host).scripts().size(), 2u);
    platform::MainLoop::runUntil([&] { return view(*host).scripts().size() >= 4; });
    const auto& scripts = view(*host).scripts();
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_NE(scripts[0].find("hybrid.fireDocumentEvent('resign');"), std::string::npos);
    EXPECT_NE(scripts[1].find("hybrid.fireDocumentEvent('pause', null, true);"), std::string::npos);
    EXPECT_NE(scripts[2].find("hybrid.fireDocumentEvent('resume');"), std::string::npos);
    EXPECT_NE(scripts[3].find("hybrid.fireDocumentEvent('active');"), std::string::npos);
    EXPECT_EQ(scripts[3].rfind("hybrid.require('hybrid/exec').evalAndFetch(function(){", 0), 0u);

    fs::create_directories(platform::AppFolders::tmpPath() / "upload");
    std::ofstream(platform::AppFolders::tmpPath() / "upload" / "part") << "x";
    // Termination empties the app's tmp folder, including its subfolders.
    center.post(platform::kApplicationWillTerminate);
    EXPECT_TRUE(fs::is_empty(platform::AppFolders::tmpPath()));
}

// The second host waits for the user-agent lock, so its start page loads only once the first
// host's load finishes and hands the lock over. The two agents share everything before the last
// parenthesis and differ in the identity number.
TEST_F(HostTest, SecondHostLoadsAfterTheFirstHasFinished) {
    config("");
    auto first = makeHost();
    auto second = makeHost();
    EXPECT_EQ(view(*first).loadedRequests().size(), 1u);
    EXPECT_TRUE(view(*second).loadedRequests().empty());

    finishLoad(*first);
    EXPECT_EQ(view(*second).loadedRequests().size(), 1u);
    EXPECT_TRUE(log.contains("Gave lock " + std::to_string(second->userAgentLockToken())));
    const std::string a = first->userAgent(), b = second->userAgent();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, a.rfind('(')), b.substr(0, b.rfind('(')));
}

// A failed main load releases the lock, logs the error and loads ErrorUrl with the message as a
// percent-encoded error query.
TEST_F(HostTest, FailedLoadReleasesTheLockAndShowsTheErrorPage) {
    config(R"(<preference name="ErrorUrl" value="https://example.com/oops" />)");
    auto host = makeHost();
    auto& v = *host->webView();
    v.delegate()->shouldStartLoad(v, request(v.currentURL(), v.currentURL()), NavigationType::Other,
                                  true);
    v.delegate()->didFailLoad(
        v, {"WebKitNetworkError", platform::kWebErrorCancelled, "cancelled", ""});
    EXPECT_EQ(host->userAgentLockToken(), 0);
    EXPECT_TRUE(log.contains("Failed to load webpage with error: cancelled"));
    ASSERT_EQ(view(*host).loadedRequests().size(), 2u);
    EXPECT_EQ(view(*host).loadedRequests()[1].url,
              "https://example.com/oops?error=Failed%20to%20load%20webpage%20with%20error%3A%20"
              "cancelled");

    // The error page failing in turn is not retried.
    v.delegate()->shouldStartLoad(v, request(v.currentURL(), v.currentURL()), NavigationType::Other,
                                  true);
    // A failure of the error page itself loads nothing further, so the count stays at two.
    v.delegate()->didFailLoad(v, {"WebKitNetworkError", -1004, "unreachable", v.currentURL()});
    EXPECT_EQ(view(*host).loadedRequests().size(), 2u);
}

// A missing or malformed config.xml ends construction with a FatalStop, which the test catches as
// an exception.
TEST_F(HostTest, BadConfigurationStopsTheProgram) {
    platform::AppFolders::configure(root_ / "app", root_ / "home");
    try {
        TestableHost host;
        FAIL() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_STREQ(stop.what(),
                     "ERROR: config.xml does not exist. Please add config.xml to the application "
                     "bundle.");
    }
    write("config.xml", "<widget>\n<content src='x'>\n</widget>");
    try {
        TestableHost host;
        FAIL() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(std::string(stop.what()).rfind("config.xml parse error line 3", 0), 0u)
            << stop.what();
    }
}

// For each orientation the host asks the page through shouldRotateToOrientation and answers
// through the callback on a later pass. An empty answer leaves the declared orientations to
// decide.
TEST_F(HostTest, PageMayVetoAnOrientation) {
    config("");
    auto host = makeHost();
    view(*host).setResponder([](const std::string& script) -> std::string {
        if (script.find("shouldRotateToOrientation(90)") != std::string::npos) return "true";
        if (script.find("shouldRotateToOrientation(-90)") != std::string::npos) return "false";
        return "";  // no hook: the declared orientations decide
    });
    unsigned mask = 0;
    bool answered = false;
    host->supportedInterfaceOrientations([&](unsigned m) {
        mask = m;
        answered = true;
    });
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answered; }));
    // Portrait (declared), landscape right (page says yes); landscape left vetoed.
    EXPECT_EQ(mask, (1u << 1) | (1u << 3));
    EXPECT_EQ(HSInterfaceOrientation::mapIosOrientationToJsOrientation(2), 180);
    EXPECT_EQ(HSInterfaceOrientation::mapIosOrientationToJsOrientation(7), 0);
}

// A memory warning is acted on only when no plugin has a pending operation. Otherwise it returns
// false and names the plugin in the log.
TEST_F(HostTest, MemoryWarningWaitsForPendingOperations) {
    config(R"(<feature name="Ping"><param name="native-class" value="PingPlugin" /></feature>)");
    auto host = makeHost();
    EXPECT_TRUE(host->didReceiveMemoryWarning());
    host->getCommandInstance("ping")->setHasPendingOperation(true);
    EXPECT_FALSE(host->didReceiveMemoryWarning());
    EXPECT_TRUE(
        log.contains("Plugin 'PingPlugin' has a pending operation, memory purge is delayed for "
                     "didReceiveMemoryWarning."));
}

// The file plugin starts with the app (once, even when marked for start-up too), so the
// start page's hsfile: loads work; the start page's origin is the app's own for them.
TEST_F(HostTest, FilePluginStartsWithTheAppAndTheStartPageNamesTheAppsOrigin) {
    config(R"(<content src="http://127.0.0.1:8123/start.html" />
              <feature name="Files"><param name="native-class" value="HSFile" />
                  <param name="onload" value="true" /></feature>
              <feature name="Ping"><param name="native-class" value="PingPlugin" /></feature>)");
    auto host = makeHost();
    EXPECT_EQ(host->startupPluginNames(), std::vector<std::string>{"files"});
    EXPECT_TRUE(platform::URLSchemeRegistry::isAppOrigin("http://127.0.0.1:8123"));
    EXPECT_FALSE(platform::URLSchemeRegistry::isAppOrigin("file://"));
    // The app page URL is registry state that outlives this test, so it is set back here.
    platform::URLSchemeRegistry::setAppPageURL("file:///");
}

}  // namespace
