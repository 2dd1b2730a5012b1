/*
 * Tests for HSWebViewDelegate, which sits between a scripted web view and a recording host, counts
 * frame loads and tracks a page-load state (Idle, WaitingForLoadStart, WaitingForLoadFinish,
 * Cancelled). The fixture drives the tracker by calling its delegate methods directly, in the
 * order a web view would. The tests then check three things: the state and load count, the words
 * the host heard, and what CaptureLog caught. Each test follows one sequence: how frames are
 * counted, how redirects and cancels are handled, and which callbacks are dropped.
 */
#include "host/HSWebViewDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CaptureLog.h"
#include "support/Requests.h"
#include "support/ScriptedWebView.h"

namespace {

using platform::NavigationType;
using platform::URLRequest;
using platform::WebError;
using testing_support::CaptureLog;
using testing_support::ScriptedWebView;

// Records what the host hears, as one word per callback.
struct RecordingHost : platform::WebViewDelegate {
    // The answer shouldStartLoad gives. The refusal test sets it to false to check that a refused
    // navigation leaves the tracker Idle.
    bool allow = true;
    std::vector<std::string> events;
    // Kept beside the events so a test can check the domain, code and description of an error the
    // tracker makes up itself.
    std::vector<WebError> errors;

    bool shouldStartLoad(platform::WebView&, const URLRequest&, NavigationType, bool) override {
        return allow;
    }
    void didStartLoad(platform::WebView&) override { events.push_back("start"); }
    void didFinishLoad(platform::WebView&) override { events.push_back("finish"); }
    void didFailLoad(platform::WebView&, const WebError& e) override {
        events.push_back("fail");
        errors.push_back(e);
    }
};

using testing_support::request;

// Members are built in declaration order, so the log captures from the start and host exists
// before tracker takes its address. They are destroyed in reverse order, so tracker goes before
// host.
class WebViewDelegateTest : public ::testing::Test {
  protected:
    // A top-level navigation as the web view asks for it: the view already shows the
    // requested URL when it asks, as the real one does for loads it was told to make.
    bool navigate(const std::string& url) {
        view.loadRequest(request(url, url));
        return tracker.shouldStartLoad(view, request(url, url), NavigationType::Other, true);
    }
    // A sub-frame request whose main document is the app's index page, with the last flag false
    // where navigate passes true.
    bool navigateFrame(const std::string& url) {
        return tracker.shouldStartLoad(view, request(url, "file:///app/www/index.html"),
                                       NavigationType::Other, false);
    }
    void start() { tracker.didStartLoad(view); }
    void finish() { tracker.didFinishLoad(view); }
    // Every failure shares the domain "WebKitNetworkError" and the description "failed". Only the
    // code varies, and kWebErrorCancelled is the code the tests treat as a cancel.
    void fail(long code) { tracker.didFailLoad(view, {"WebKitNetworkError", code, "failed", ""}); }

    CaptureLog log;
    ScriptedWebView view;
    RecordingHost host;
    HSWebViewDelegate tracker{&host};
};

// The load count reads -1 while Idle. Three starts give 3, and the host hears "start" only for the
// first. Only the third finish, which brings the count back down, produces the host's "finish" and
// returns the state to Idle.
TEST_F(WebViewDelegateTest, PageWithTwoFramesGivesOneStartAndOneFinish) {
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);
    EXPECT_EQ(tracker.loadCount(), -1);
    ASSERT_TRUE(navigate("file:///app/www/index.html"));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::WaitingForLoadStart);
    start();
    EXPECT_TRUE(navigateFrame("file:///app/www/frame.html"));
    start();
    start();
    EXPECT_EQ(tracker.loadCount(), 3);
    finish();
    finish();
    EXPECT_EQ(host.events, std::vector<std::string>({"start"}));
    finish();
    EXPECT_EQ(host.events, std::vector<std::string>({"start", "finish"}));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);
    EXPECT_TRUE(log.lines().empty());
}

// With one load in flight, a second top-level navigation passes silently. After a second start the
// count is 2, so the next navigation logs it. The state and the host's events are unchanged.
TEST_F(WebViewDelegateTest, RedirectIsLoggedOnlyWhenFramesAreLoading) {
    navigate("http://example.com/a");
    start();
    EXPECT_TRUE(navigate("http://example.com/b"));  // redirect of the one load in flight
    EXPECT_FALSE(log.contains("Detected redirect"));
    start();
    EXPECT_TRUE(navigate("http://example.com/c"));
    EXPECT_TRUE(log.contains("HSWebViewDelegate: Detected redirect when loadCount=2"));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::WaitingForLoadFinish);
    EXPECT_EQ(host.events, std::vector<std::string>({"start"}));
}

// A cancel before any start reaches the host as "fail" and parks the state at Cancelled. The next
// start counts as the first frame, so one finish completes the page. A cancel after one start
// leaves the count at 0.
TEST_F(WebViewDelegateTest, CancelledLoadResumesWithTheNextStart) {
    navigate("http://example.com/");
    fail(platform::kWebErrorCancelled);
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Cancelled);
    start();
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::WaitingForLoadFinish);
    EXPECT_EQ(tracker.loadCount(), 1);
    finish();
    EXPECT_EQ(host.events, std::vector<std::string>({"fail", "start", "finish"}));

    navigate("http://example.com/next");
    start();
    fail(platform::kWebErrorCancelled);
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Cancelled);
    EXPECT_EQ(tracker.loadCount(), 0);
}

// With a single frame, a non-cancel failure ends the page and the host hears "fail". In the second
// half, one failure out of two loading frames is not passed to the host.
TEST_F(WebViewDelegateTest, FailureEndsThePageLoadOnlyWhenNoFrameIsLoading) {
    navigate("http://example.com/");
    start();
    fail(-1100);
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);
    EXPECT_EQ(host.events, std::vector<std::string>({"start", "fail"}));

    host.events.clear();
    navigate("http://example.com/frames");
    start();
    start();
    fail(-1100);  // one frame of two
    EXPECT_EQ(tracker.loadCount(), -1);
    EXPECT_EQ(host.events, std::vector<std::string>({"start"}));
}

// A link to the same URL with only a fragment added leaves the state Idle. A Reload of the same
// URL is treated as a new page load.
TEST_F(WebViewDelegateTest, FragmentChangeLoadsNothingButReloadStartsALoad) {
    navigate("file:///app/www/index.html");
    start();
    finish();
    host.events.clear();

    EXPECT_TRUE(tracker.shouldStartLoad(view, request("file:///app/www/index.html#part"),
                                        NavigationType::LinkClicked, true));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);

    EXPECT_TRUE(tracker.shouldStartLoad(view, request("file:///app/www/index.html"),
                                        NavigationType::Reload, true));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::WaitingForLoadStart);
    EXPECT_TRUE(host.events.empty());
}

// The navigation is still allowed. The tracker also hands the host an error with domain
// HSWebViewDelegate and code 1, whose description is the logged line. Here the state prints as 1.
TEST_F(WebViewDelegateTest, NavigationWhileWaitingForStartIsReportedAsFailure) {
    navigate("http://example.com/a");
    EXPECT_TRUE(navigate("http://example.com/b"));
    EXPECT_TRUE(log.contains("HSWebViewDelegate: Navigation started when state=1"));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].domain, "HSWebViewDelegate");
    EXPECT_EQ(host.errors[0].code, 1);
    EXPECT_EQ(host.errors[0].description, "HSWebViewDelegate: Navigation started when state=1");
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::WaitingForLoadStart);
    EXPECT_EQ(tracker.loadCount(), 0);
}

TEST_F(WebViewDelegateTest, UnexpectedCallbacksAreLoggedAndIgnored) {
    navigate("http://example.com/");
    finish();
    EXPECT_TRUE(
        log.contains("HSWebViewDelegate: Unexpected didFinish while waiting for load start."));
    start();  // Idle before a navigation was allowed: nothing
    finish();
    // A failure arriving after the page finished, while Idle, adds no event.
    fail(-1);
    EXPECT_EQ(host.events, std::vector<std::string>({"start", "finish"}));
}

TEST_F(WebViewDelegateTest, HostRefusalAndSubFramesLeaveTheStateAlone) {
    host.allow = false;
    EXPECT_FALSE(navigate("hsbridge://ready"));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);
    host.allow = true;

    // Sub-frame loads of mailto, tel and https are allowed, but an unknown scheme is refused. None
    // of them changes the state.
    EXPECT_TRUE(navigateFrame("mailto:someone@example.com"));
    EXPECT_TRUE(navigateFrame("tel:123"));
    EXPECT_TRUE(navigateFrame("https://example.com/frame"));
    EXPECT_FALSE(navigateFrame("nosuchscheme://x"));
    EXPECT_EQ(tracker.state(), HSWebViewDelegate::Idle);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
