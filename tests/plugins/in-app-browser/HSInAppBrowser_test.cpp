// The in-app browser through the bridge, on a recording screen whose browser windows
// run scripted web views: options, targets, the window's events, injection and its
// answers on the private scheme, closing.
#include "plugins/in-app-browser/HSInAppBrowser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bridge/HSNotifications.h"
#include "bridge/HSWhitelist.h"
#include "platform/AppFolders.h"
#include "support/CaptureLog.h"
#include "support/RecordingScreen.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::RecordingBrowserWindow;
using testing_support::RecordingScreen;
using testing_support::TestHost;

namespace {

// Keys are matched without case and trimmed of spaces, a pair needs exactly one "=", and values
// count as yes/no or as numbers, zero being false; unknown keys, broken pairs and other values
// change nothing, leaving location on and hidden off.
TEST(HSInAppBrowserOptions, ParsesPairsAndIgnoresTheRest) {
    auto o = HSInAppBrowserOptions::parseOptions(
        "location=no,toolbar=yes,closebuttoncaption=Close,toolbarposition=top");
    EXPECT_FALSE(o.location);
    EXPECT_TRUE(o.toolbar);
    EXPECT_EQ(o.closebuttoncaption, "Close");
    EXPECT_EQ(o.toolbarposition, "top");

    struct Case {
        const char* text;
        bool location;
        bool hidden;
    } cases[] = {
        {"", true, false},
        {"LOCATION=NO", false, false},
        {"location", true, false},             // no "="
        {"location=no=yes", true, false},      // two "="
        {"hidden=1,location=0", false, true},  // numbers
        {"hidden=0.0", true, false},
        {"unknown=yes,hidden=yes", true, true},
        {"location=maybe", true, false},  // not a yes/no
        {" location = no , hidden=yes", false, true},
        {",,=,", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = HSInAppBrowserOptions::parseOptions(c.text);
        EXPECT_EQ(parsed.location, c.location);
        EXPECT_EQ(parsed.hidden, c.hidden);
    }
}

class HSInAppBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("hs-iab-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "bundle" / "www");
        platform::AppFolders::configure(root_ / "bundle", root_ / "home");
        platform::URLRequest page;
        page.url = "file:///app/www/index.html";
        host_.scriptedWebView().loadRequest(page);
        host_.scriptedWebView().clearScripts();
        host_.registerPlugin(std::make_unique<HSInAppBrowser>(host_.webView()), "HSInAppBrowser",
                             "InAppBrowser");
        plugin_ = host_.plugin<HSInAppBrowser>("InAppBrowser");
    }
    void TearDown() override {
        host_.drain();
        fs::remove_all(root_);
    }

    // Runs one command [id, service, action, args] as a JSON batch, then drains so its results are
    // delivered.
    void call(const std::string& id, const std::string& action, Json args) {
        host_.runBatch(Json::array({Json::array({id, "InAppBrowser", action, args})}).dump());
        host_.drain();
    }
    std::vector<testing_support::DeliveredResult> resultsFor(const std::string& id) {
        std::vector<testing_support::DeliveredResult> out;
        for (auto& r : host_.deliveredResults()) {
            if (r.callbackId == id) out.push_back(r);
        }
        return out;
    }
    RecordingBrowserWindow& window() { return *screen_.lastBrowserWindow(); }
    // The window's page asks to navigate, as its web view would.
    bool navigate(const std::string& url, bool mainFrame = true) {
        platform::URLRequest request;
        request.url = url;
        request.mainDocumentURL = mainFrame ? url : "https://example.org/";
        auto& view = window().scriptedWebView();
        return view.delegate()->shouldStartLoad(view, request, platform::NavigationType::Other,
                                                mainFrame);
    }

    fs::path root_;
    TestHost host_;
    RecordingScreen screen_{host_.webView()};
    HSInAppBrowser* plugin_ = nullptr;
};

TEST_F(HSInAppBrowserTest, OpensAWindowAndReportsItsLoads) {
    call("InAppBrowser1", "open",
         Json::array({"page.html", "_blank",
                      "location=no,toolbar=yes,closebuttoncaption=Close,toolbarposition=top"}));
    // The open call's first answer is status 1 with keep-callback, so the same callback id carries
    // the window's later events.
    ASSERT_EQ(screen_.browserWindowsMade(), 1);
    auto opened = resultsFor("InAppBrowser1");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].status, 1);
    EXPECT_TRUE(opened[0].keepCallback);
    EXPECT_FALSE(window().locationBarVisible);
    EXPECT_TRUE(window().toolbarVisible);
    EXPECT_TRUE(window().toolbarAtTop);
    EXPECT_EQ(window().closeTitle, "Close");
    EXPECT_TRUE(window().presented);
    // Resolved against the host's page, loaded under the window's own user agent.
    ASSERT_EQ(window().scriptedWebView().loadedRequests().size(), 1u);
    EXPECT_EQ(window().scriptedWebView().loadedRequests()[0].url, "file:///app/www/page.html");
    // While open, the controller holds a non-zero user-agent lock token.
    EXPECT_NE(plugin_->inAppBrowserViewController()->userAgentLockToken(), 0);

    auto& view = window().scriptedWebView();
    EXPECT_TRUE(navigate("file:///app/www/page.html"));
    view.delegate()->didStartLoad(view);
    EXPECT_TRUE(window().spinning);
    view.delegate()->didFinishLoad(view);
    host_.drain();
    EXPECT_EQ(window().addressText, "file:///app/www/page.html");
    // events[0] is the open answer; the load's start and finish follow as loadstart and loadstop,
    // and the address bar shows the finished URL.
    auto events = resultsFor("InAppBrowser1");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].message,
              (Json{{"type", "loadstart"}, {"url", "file:///app/www/page.html"}}));
    EXPECT_EQ(events[2].message,
              (Json{{"type", "loadstop"}, {"url", "file:///app/www/page.html"}}));
    EXPECT_TRUE(events[2].keepCallback);

    // A failed load is an error event; the window stays.
    EXPECT_TRUE(navigate("https://unreachable.invalid/"));
    view.delegate()->didStartLoad(view);
    // The error's code is passed on in the event, and the address bar shows "Load Error" in place
    // of the URL.
    view.delegate()->didFailLoad(view, {"net", -1001, "timed out", "https://unreachable.invalid/"});
    host_.drain();
    events = resultsFor("InAppBrowser1");
    EXPECT_EQ(events.back().status, 9);
    EXPECT_EQ(events.back().message["type"], "loaderror");
    EXPECT_EQ(events.back().message["code"], -1001);
    EXPECT_EQ(window().addressText, "Load Error");

    // Closing sends exit once, without keep-callback; a second close only logs.
    call("INVALID", "close", Json::array());
    events = resultsFor("InAppBrowser1");
    EXPECT_EQ(events.back().message, (Json{{"type", "exit"}}));
    EXPECT_FALSE(events.back().keepCallback);
    EXPECT_EQ(plugin_->inAppBrowserViewController(), nullptr);
    CaptureLog log;
    call("INVALID", "close", Json::array());
    EXPECT_TRUE(log.contains("IAB.close() called but it was already closed."));
    EXPECT_EQ(resultsFor("InAppBrowser1").size(), events.size());
}

TEST_F(HSInAppBrowserTest, HiddenWindowsShowOnRequestAndASecondOpenReusesTheWindow) {
    // A hidden window is made but not presented until show; a second show only logs, so it is
    // presented once.
    call("InAppBrowser1", "open", Json::array({"a.html", "_blank", "hidden=yes"}));
    EXPECT_FALSE(window().presented);
    call("INVALID", "show", Json::array());
    EXPECT_TRUE(window().presented);
    CaptureLog log;
    call("INVALID", "show", Json::array());
    EXPECT_TRUE(log.contains("Tried to show IAB while already shown"));
    EXPECT_EQ(window().presentCount, 1);

    // A second open reuses the window, applies its own options and takes over the callback id, so
    // later events go to InAppBrowser2.
    call("InAppBrowser2", "open", Json::array({"b.html", "_blank", "location=no"}));
    EXPECT_EQ(screen_.browserWindowsMade(), 1);
    EXPECT_FALSE(window().locationBarVisible);
    EXPECT_EQ(plugin_->callbackId(), "InAppBrowser2");
    EXPECT_EQ(window().scriptedWebView().loadedRequests().back().url, "file:///app/www/b.html");
}

TEST_F(HSInAppBrowserTest, TargetsAndBadArguments) {
    // The host's own view for an allowed URL; the window for a refused one.
    call("InAppBrowser1", "open", Json::array({"other.html"}));
    EXPECT_EQ(host_.scriptedWebView().currentURL(), "file:///app/www/other.html");
    EXPECT_EQ(screen_.browserWindowsMade(), 0);
    HSWhitelist whitelist({"https://allowed.example.com"});
    host_.setWhitelist(&whitelist);
    call("InAppBrowser2", "open", Json::array({"https://refused.example.com/", "_self"}));
    EXPECT_EQ(screen_.browserWindowsMade(), 1);
    host_.setWhitelist(nullptr);

    // The store's host always goes to the desktop, whatever the target.
    call("InAppBrowser3", "open", Json::array({"https://flathub.org/apps/x", "_blank"}));
    call("InAppBrowser4", "open", Json::array({"mailto:someone@example.com", "_system"}));
    EXPECT_EQ(screen_.openedInSystem(), (std::vector<std::string>{"https://flathub.org/apps/x",
                                                                  "mailto:someone@example.com"}));
    // Once the screen cannot open a URL itself, the plugin posts it in the open-URL notification;
    // the observer is owned by this test and removed right after.
    screen_.setOpensInSystem(false);
    std::string posted;
    platform::NotificationCenter::defaultCenter().addObserver(
        kHSPluginHandleOpenURLNotification, nullptr,
        [&](const platform::Notification& n) { posted = std::any_cast<std::string>(n.object); },
        this);
    call("InAppBrowser5", "open", Json::array({"unknown:thing", "_system"}));
    platform::NotificationCenter::defaultCenter().removeOwner(this);
    EXPECT_EQ(posted, "unknown:thing");

    // With no arguments the call is answered with status 9 and a message, keeping its callback.
    call("InAppBrowser6", "open", Json::array());
    auto bad = resultsFor("InAppBrowser6");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].status, 9);
    EXPECT_EQ(bad[0].message, "incorrect number of arguments");
    EXPECT_TRUE(bad[0].keepCallback);
}

TEST_F(HSInAppBrowserTest, InjectionWrapsTheSourceAndAnswersComeBackOnThePrivateScheme) {
    CaptureLog log;
    call("InAppBrowser9", "injectScriptCode", Json::array({"1+1"}));  // no window yet
    EXPECT_TRUE(log.contains("nothing to inject into"));

    call("InAppBrowser1", "open", Json::array({"page.html", "_blank"}));
    auto& view = window().scriptedWebView();
    view.clearScripts();
    call("InAppBrowser2", "injectScriptCode", Json::array({"document.title = \"it's\""}));
    ASSERT_EQ(view.scripts().size(), 2u);
    EXPECT_NE(view.scripts()[0].find("_hsIframeBridge = d.createElement('iframe')"),
              std::string::npos);
    EXPECT_EQ(view.scripts()[1],
              "_hsIframeBridge.src='hs-iab://InAppBrowser2/'+encodeURIComponent(JSON.stringify("
              "[eval(\"document.title = \\\"it's\\\"\")]));");
    // Sent under "INVALID", style code is wrapped to append a style element and script code runs
    // as given, with no answer path.
    call("INVALID", "injectStyleCode", Json::array({"body{color:red}"}));
    EXPECT_EQ(view.scripts().back(),
              "(function(d) { var c = d.createElement('style'); c.innerHTML = \"body{color:red}\"; "
              "d.body.appendChild(c); })(document)");
    call("INVALID", "injectScriptCode", Json::array({"plain()"}));
    EXPECT_EQ(view.scripts().back(), "plain()");
    EXPECT_EQ(view.scripts().size(), 4u);  // the frame is made once per page

    // Each private-scheme load from a subframe is refused, and its path, decoded as JSON, becomes
    // the answer to the callback id in its host: [3] gives that array, text that is not JSON gives
    // status 8, and an empty path an empty array.
    EXPECT_FALSE(navigate("hs-iab://InAppBrowser12/%5B3%5D", false));
    EXPECT_FALSE(navigate("hs-iab://InAppBrowser13/not%20json", false));
    EXPECT_FALSE(navigate("hs-iab://InAppBrowser14/", false));
    platform::URLRequest foreign;
    foreign.url = "hs-iab://Someone12/%5B3%5D";
    // A host not of the InAppBrowser form is let through by browserShouldStartLoad and answers
    // nothing.
    EXPECT_TRUE(plugin_->browserShouldStartLoad(foreign));
    host_.drain();
    ASSERT_EQ(resultsFor("InAppBrowser12").size(), 1u);
    EXPECT_EQ(resultsFor("InAppBrowser12")[0].message, Json::array({3}));
    EXPECT_EQ(resultsFor("InAppBrowser13")[0].status, 8);
    EXPECT_EQ(resultsFor("InAppBrowser14")[0].message, Json::array());
    EXPECT_TRUE(resultsFor("Someone12").empty());
    EXPECT_EQ(window().addressText, "Loading...");  // the answers never became its URL
}

}  // namespace
