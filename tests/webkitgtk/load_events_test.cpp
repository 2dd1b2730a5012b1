// What the real web view tells its delegate about loads (one start and one finish per
// top-level load, failures with their codes, -999 for a cancelled load) and how it
// hands script values back (in evaluation order, as text).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PageHarness.h"
#include "TestHttpServer.h"
#include "platform/MainLoop.h"

namespace {

// The frame and redirect loads below must still count as part of one top-level load each.
TEST(WebViewLoads, OneStartAndOneFinishPerPageWithFramesAndRedirects) {
    PageHarness page;
    TestHttpServer server;
    std::string url = page.writePage(
        "frames.html", "<iframe src='a.html'></iframe><iframe src='b.html'></iframe>");
    page.writePage("a.html", "a");
    page.writePage("b.html", "b");
    ASSERT_TRUE(page.loadAndWait(url));
    // Gives late frame callbacks time to arrive, so an extra start or finish from an iframe would
    // be counted.
    platform::MainLoop::runFor(0.3);
    // Two iframes load, yet the delegate hears one start and one finish.
    EXPECT_EQ(page.starts, 1);
    EXPECT_EQ(page.finishes, 1);
    EXPECT_TRUE(page.failures.empty());
    ASSERT_FALSE(page.navigations.empty());
    EXPECT_EQ(page.navigations.front().url, url);
    EXPECT_TRUE(page.navigations.front().isMainFrame);
    EXPECT_EQ(page.navigations.front().mainDocumentURL, url);

    // A server redirect asks the delegate about the new URL within the same load.
    page.navigations.clear();
    // starts and finishes keep counting across loads, so the second load brings them to 2 each.
    ASSERT_TRUE(page.loadAndWait(server.url("/redirect")));
    EXPECT_EQ(page.starts, 2);
    EXPECT_EQ(page.finishes, 2);
    EXPECT_EQ(page.view().currentURL(), server.url("/redirected.html"));
    // The first entry is the /redirect request and the second the URL the server sent it on to.
    ASSERT_EQ(page.navigations.size(), 2u);
    EXPECT_EQ(page.navigations[1].url, server.url("/redirected.html"));
}

TEST(WebViewLoads, FailuresAndCancelledLoadsReachTheDelegateWithTheirCodes) {
    PageHarness page;
    TestHttpServer server;
    // The server is destroyed at the end of the block, so its port is closed when the load tries
    // it.
    int closedPort = 0;
    {
        TestHttpServer gone;
        closedPort = gone.port();
    }
    // loadAndWait is false when the load fails.
    EXPECT_FALSE(page.loadAndWait("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    ASSERT_EQ(page.failures.size(), 1u);
    // A refused connection reports a real error, not the cancel code.
    EXPECT_NE(page.failures[0].code, platform::kWebErrorCancelled);
    EXPECT_EQ(page.failures[0].failingURL, "http://127.0.0.1:" + std::to_string(closedPort) + "/");
    EXPECT_EQ(page.finishes, 0);

    // Stopping a load in flight.
    page.failures.clear();
    platform::URLRequest slow;
    slow.url = server.url("/slow");
    // Taken before the load, so the wait below sees this load's own start.
    int starts = page.starts;
    page.view().loadRequest(slow);
    // Waiting until the server has the request makes sure stopLoading hits a load still in flight.
    ASSERT_TRUE(page.waitFor([&] { return page.starts > starts && server.count("/slow") == 1; }));
    page.view().stopLoading();
    ASSERT_TRUE(page.waitFor([&] { return !page.failures.empty(); }));
    EXPECT_EQ(page.failures[0].code, platform::kWebErrorCancelled);

    // A new load replacing one in flight: the old one is cancelled, the new one finishes.
    page.failures.clear();
    page.view().loadRequest(slow);
    // The second /slow request: the old load is running before the new one replaces it.
    ASSERT_TRUE(page.waitFor([&] { return server.count("/slow") == 2; }));
    platform::URLRequest next;
    next.url = page.writePage("next.html", "next");
    page.view().loadRequest(next);
    // finishes is still 0 here, as neither the failed nor the stopped load finished, so 1 means
    // the next.html load finished.
    EXPECT_TRUE(page.waitFor([&] { return page.finishes == 1; }));
    EXPECT_EQ(page.view().currentURL(), next.url);
    ASSERT_EQ(page.failures.size(), 1u);
    EXPECT_EQ(page.failures[0].code, platform::kWebErrorCancelled);
    EXPECT_EQ(page.finishes, 1);
}

// All 300 scripts (30 rounds of 10 cases) are queued without waiting, so completions must keep
// queue order even when a slow script or a throw comes first.
TEST(WebViewScripts, CompletionsArriveInOrderWithValuesAsText) {
    PageHarness page;
    ASSERT_TRUE(page.loadAndWait(page.writePage("index.html", "")));
    struct Case {
        std::string script;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"'text'", "text"},
        {"1 + 2", "3"},
        {"({a: [1, 'b'], c: null})", R"({"a":[1,"b"],"c":null})"},
        {"true", "true"},
        {"undefined", ""},
        {"null", ""},
        {"throw new Error('x')", ""},
        {"(function () { var s = 0; for (var i = 0; i < 3e6; i++) s += i; return 'slow'; })()",
         "slow"},
        {"''", ""},
        {"'after'", "after"},
    };
    std::vector<std::pair<int, std::string>> seen;
    const int rounds = 30;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
            int index = r * static_cast<int>(cases.size()) + i;
            page.view().evaluateScript(cases[i].script, [&seen, index](const std::string& v) {
                seen.emplace_back(index, v);
            });
        }
    }
    ASSERT_TRUE(page.waitFor([&] { return seen.size() == rounds * cases.size(); }, 30));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        // The index each completion carries must equal its position in seen: any completion out of
        // order stops the test here.
        ASSERT_EQ(seen[k].first, static_cast<int>(k));
        // The k-th completion belongs to case k modulo the case count.
        const Case& c = cases[k % cases.size()];
        // Objects are compared as parsed JSON; everything else, including the empty text for
        // undefined, null and a throw, as plain text.
        if (c.expected.starts_with("{")) {
            // Compared as values: the engine picks the member order.
            EXPECT_EQ(nlohmann::json::parse(seen[k].second), nlohmann::json::parse(c.expected));
        } else {
            EXPECT_EQ(seen[k].second, c.expected) << c.script;
        }
    }
}

}  // namespace
