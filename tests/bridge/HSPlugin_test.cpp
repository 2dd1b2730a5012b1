/*
 * Drives HSPlugin subclasses through a TestHost, whose scripted web view records each script a
 * plugin evaluates and can answer through a responder. The plugin tests check that registration
 * sets the command delegate and view controller before pluginInitialize. They also check that
 * application notifications on the default NotificationCenter reach a plugin, that a reset reaches
 * it only for its own web view, and that dispose detaches it. HSHandleOpenURL is checked for
 * holding a URL until the page-load notification and for escaping it. HSTimer is checked for
 * case-insensitive names, and EchoPlugin for returning each argument, bytes included.
 */
#include "bridge/HSPlugin.h"

#include <gtest/gtest.h>

#include <map>

#include "bridge/HSHandleOpenURL.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPluginResult.h"
#include "bridge/HSTimer.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/CaptureLog.h"
#include "support/bridge/TestHost.h"

namespace {

using testing_support::CaptureLog;
using testing_support::ScriptedWebView;
using testing_support::TestHost;

// Counts each lifecycle hook it receives in public fields so tests can read them, and notes in
// pluginInitialize whether both the delegate and the view controller were already set.
class HookPlugin : public HSPlugin {
  public:
    using HSPlugin::HSPlugin;
    void pluginInitialize() override {
        sawDelegateAtInitialize = commandDelegate() != nullptr && viewController() != nullptr;
        // A plugin may talk to the page from here.
        commandDelegate()->evalJs("hello()");
    }
    void onReset() override { ++resets; }
    void onAppTerminate() override { ++terminates; }
    void onMemoryWarning() override { ++warnings; }
    void handleOpenURL(const platform::Notification& n) override {
        // Only a notification whose object holds a std::string is recorded; any_cast on a pointer
        // returns nullptr for any other type, so the 42 posted below is ignored.
        if (const auto* url = std::any_cast<std::string>(&n.object)) urls.push_back(*url);
    }
    bool sawDelegateAtInitialize = false;
    int resets = 0, terminates = 0, warnings = 0;
    std::vector<std::string> urls;
};

class PluginTest : public ::testing::Test {
  protected:
    void TearDown() override { host.drain(); }
    platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    // log is declared before host, so it is built first and destroyed last, and it still exists
    // while the host is torn down.
    CaptureLog log;
    TestHost host;
};

TEST_F(PluginTest, RegistrationSetsTheDelegateBeforePluginInitialize) {
    auto* plugin = static_cast<HookPlugin*>(
        host.registerPlugin(std::make_unique<HookPlugin>(host.webView()), "HookPlugin", "Hook"));
    EXPECT_TRUE(plugin->sawDelegateAtInitialize);
    host.drain();
    // There is exactly one script, the evalJs call from pluginInitialize, so registration sends no
    // script of its own.
    ASSERT_EQ(host.scriptedWebView().scripts().size(), 1u);
    EXPECT_NE(host.scriptedWebView().scripts()[0].find("hello()"), std::string::npos);
}

TEST_F(PluginTest, ApplicationEventsReachEveryPluginResetsOnlyThoseOfThatPage) {
    auto* plugin = static_cast<HookPlugin*>(
        host.registerPlugin(std::make_unique<HookPlugin>(host.webView()), "HookPlugin", "Hook"));
    ScriptedWebView otherPage;
    // A reset posted for another page's web view leaves this plugin's counter at 0; the next post,
    // for host's view, raises it to 1.
    center().post(kHSPluginResetNotification, &otherPage,
                  static_cast<platform::WebView*>(&otherPage));
    EXPECT_EQ(plugin->resets, 0);
    center().post(kHSPluginResetNotification, host.webView(), host.webView());
    EXPECT_EQ(plugin->resets, 1);

    center().post(platform::kApplicationWillTerminate);
    center().post(platform::kApplicationDidReceiveMemoryWarning);
    center().post(kHSPluginHandleOpenURLNotification, nullptr, std::string("app://x"));
    center().post(kHSPluginHandleOpenURLNotification, nullptr, 42);  // not a URL
    EXPECT_EQ(plugin->terminates, 1);
    EXPECT_EQ(plugin->warnings, 1);
    EXPECT_EQ(plugin->urls, std::vector<std::string>{"app://x"});

    // After dispose, all three accessors return nullptr, which is what keeps the later reset from
    // matching this plugin.
    plugin->dispose();
    EXPECT_EQ(plugin->webView(), nullptr);
    EXPECT_EQ(plugin->commandDelegate(), nullptr);
    EXPECT_EQ(plugin->viewController(), nullptr);
    // Without a web view no reset can be its own.
    center().post(kHSPluginResetNotification, host.webView(), host.webView());
    EXPECT_EQ(plugin->resets, 1);
}

TEST_F(PluginTest, DestroyedPluginIsUnsubscribed) {
    { HookPlugin gone(host.webView()); }
    center().post(platform::kApplicationWillTerminate);
    center().post(kHSPluginResetNotification, host.webView(), host.webView());
    SUCCEED();
}

TEST_F(PluginTest, LegacyCallbacksGoThroughTheDelegateAndReturnEmpty) {
    auto* plugin =
        host.registerPlugin(std::make_unique<HookPlugin>(host.webView()), "HookPlugin", "Hook");
    host.drain();
    host.scriptedWebView().clearScripts();
    const auto result = HSPluginResult::resultWithStatusMessageAsInt(HSPluginResultStatus::Ok, 3);
    // success and error both return an empty string and send their callback scripts through the
    // command delegate instead. The success script is wrapped in evalAndFetch.
    EXPECT_EQ(plugin->success(result, "cb1"), "");
    EXPECT_EQ(plugin->error(result, "cb2"), "");
    host.drain();
    const auto& scripts = host.scriptedWebView().scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("evalAndFetch(function(){hybrid.callbackSuccess('cb1',{"),
              std::string::npos);
    EXPECT_NE(scripts[1].find("hybrid.callbackError('cb2',{"), std::string::npos);

    std::string value;
    // The responder returns "42" for any script, and writeJavascript passes that answer to its
    // callback once the host is drained.
    host.scriptedWebView().setResponder([](const std::string&) { return std::string("42"); });
    plugin->writeJavascript("6*7", [&](const std::string& v) { value = v; });
    host.drain();
    EXPECT_EQ(value, "42");
}

class HandleOpenURLTest : public PluginTest {
  protected:
    void SetUp() override {
        plugin = static_cast<HSHandleOpenURL*>(host.registerPlugin(
            std::make_unique<HSHandleOpenURL>(host.webView()), "HSHandleOpenURL"));
    }
    void openURL(const std::string& url) {
        center().post(kHSPluginHandleOpenURLNotification, nullptr, url);
    }
    // Posts the page-load notification for host's web view, the event that lets HSHandleOpenURL
    // deliver a URL it is holding.
    void pageLoaded() { center().post(kHSPageDidLoadNotification, host.webView(), host.webView()); }
    const std::vector<std::string>& scripts() { return host.scriptedWebView().scripts(); }

    HSHandleOpenURL* plugin = nullptr;
};

TEST_F(HandleOpenURLTest, OnlyTheLatestURLBeforeThePageLoadsIsDelivered) {
    openURL("app://first");
    openURL("app://second");
    EXPECT_TRUE(scripts().empty());
    pageLoaded();
    ASSERT_EQ(scripts().size(), 1u);
    // The URL is written in double quotes inside a shellready listener, which calls handleOpenURL
    // only if the page defines it as a function.
    EXPECT_EQ(scripts()[0],
              "document.addEventListener('shellready',function(){if (typeof handleOpenURL === "
              "'function') { handleOpenURL(\"app://second\");}});");
    EXPECT_FALSE(plugin->url());
}

TEST_F(HandleOpenURLTest, URLAfterThePageLoadedIsDeliveredAtOnce) {
    pageLoaded();
    EXPECT_TRUE(scripts().empty());
    openURL("app://now?a=1&b=%22");
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_NE(scripts()[0].find("handleOpenURL(\"app://now?a=1&b=%22\")"), std::string::npos);
}

TEST_F(HandleOpenURLTest, QuotesInAURLCannotEndTheScriptString) {
    pageLoaded();
    openURL("app://x\");alert(1);//\\");
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_NE(scripts()[0].find("handleOpenURL(\"app://x\\\");alert(1);//\\\\\")"),
              std::string::npos);
}

TEST_F(HandleOpenURLTest, ProcessOpenUrlAsksThePageWhetherItIsReady) {
    std::string state = "loading";
    host.scriptedWebView().setResponder([&](const std::string&) { return state; });
    // processOpenUrl first asks the page for its ready state. With the answer "loading", the URL
    // is kept in url() and only the question is sent.
    plugin->processOpenUrl("app://wait", false);
    host.drain();
    EXPECT_EQ(plugin->url(), "app://wait");
    EXPECT_EQ(scripts().size(), 1u);  // only the ready-state question

    state = "complete";
    // Once the answer is "complete", this call sends its own question followed by the
    // handleOpenURL script, giving three scripts in all.
    plugin->processOpenUrl("app://go", false);
    host.drain();
    ASSERT_EQ(scripts().size(), 3u);
    EXPECT_NE(scripts()[2].find("handleOpenURL(\"app://go\")"), std::string::npos);
}

TEST(HSTimerTest, NamesMatchIgnoringCaseAndTheFirstSpellingIsLogged) {
    CaptureLog log;
    double now = 100.0;
    // The clock reads now, so the 0.25 s between start and stop below is logged as 250.000000ms.
    platform::Clock::setSource([&] { return now; });
    HSTimer::clearAll();
    HSTimer::start("TotalPluginStartup");
    // Names compare ignoring case, so this start is refused as a duplicate, and the timer keeps
    // its first spelling, which the stop log then uses.
    HSTimer::start("totalpluginstartup");
    EXPECT_TRUE(log.contains("Timer called 'totalpluginstartup' already exists."));
    now = 100.25;
    HSTimer::stop("TOTALPLUGINSTARTUP");
    EXPECT_TRUE(log.contains("[HSTimer][TotalPluginStartup] 250.000000ms"));
    // The previous stop removed the timer, so stopping it again only logs that it does not exist.
    HSTimer::stop("TotalPluginStartup");
    EXPECT_TRUE(log.contains("Timer called 'TotalPluginStartup' does not exist."));
    HSTimer::start("a");
    HSTimer::clearAll();
    EXPECT_TRUE(HSTimer::sharedInstance().items().empty());
    platform::Clock::setSource({});
}

class EchoPluginTest : public PluginTest {
  protected:
    void SetUp() override {
        // The plugin class is registered and the service name Echo is mapped to EchoPlugin before
        // any batch names Echo.
        EchoPlugin::registerClass();
        host.mapService("Echo", "EchoPlugin");
    }
};

TEST_F(EchoPluginTest, EchoesAnyValueWithStatusOk) {
    const std::string values[] = {"\"text with 'quote'\"",    "7",        "-1.5", "true", "null",
                                  "{\"a\":[1,{\"b\":null}]}", "[1,\"x\"]"};
    std::string batch = "[";
    for (std::size_t i = 0; i < std::size(values); ++i) {
        batch += (i ? "," : "") + std::string("[\"e") + std::to_string(i) +
                 "\",\"Echo\",\"echo\",[" + values[i] + "]]";
    }
    // A last entry with no arguments is appended; its result must carry a null message.
    batch += ",[\"none\",\"Echo\",\"echo\",[]]]";
    host.runBatch(batch);
    const auto results = host.deliveredResults();
    ASSERT_EQ(results.size(), std::size(values) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // Each echo is a one-shot result with status 1, and its message equals the argument parsed
        // back as JSON.
        EXPECT_EQ(results[i].status, 1);
        EXPECT_FALSE(results[i].keepCallback);
        EXPECT_EQ(results[i].message, platform::Json::parse(values[i])) << values[i];
    }
    EXPECT_TRUE(results.back().message.is_null());
}

TEST_F(EchoPluginTest, BytesComeBackAsAnArrayBufferAlsoFromTheBackground) {
    // b3 sends the unpadded "AA", which returns padded as "AA==", and its extra "x" argument is
    // not part of the reply.
    host.runBatch(R"([["b1","Echo","echo",[{"HSType":"ArrayBuffer","data":"AAEC/w=="}]],
                      ["b2","Echo","echoLater",[{"HSType":"ArrayBuffer","data":"AAEC/w=="}]],
                      ["b3","Echo","echoLater",[{"HSType":"ArrayBuffer","data":"AA"},"x"]]])");
    // Draining lets the background echoLater calls deliver their results before they are read.
    host.drain();
    // The two background echoes run concurrently, so they may answer in either order.
    std::map<std::string, platform::Json> byId;
    for (const auto& r : host.deliveredResults()) byId[r.callbackId] = r.message;
    ASSERT_EQ(byId.size(), 3u);
    const platform::Json expected = {{"HSType", "ArrayBuffer"}, {"data", "AAEC/w=="}};
    EXPECT_EQ(byId["b1"], expected);
    EXPECT_EQ(byId["b2"], expected);
    EXPECT_EQ(byId["b3"], (platform::Json{{"HSType", "ArrayBuffer"}, {"data", "AA=="}}));
}

}  // namespace
