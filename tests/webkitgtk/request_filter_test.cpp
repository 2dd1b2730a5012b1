// The web view's own loads pass the process-wide request filters: a subresource a
// filter refuses is answered by the filter and never reaches the network, and the
// bridge's "/!hs_exec" request reaches the filters with its headers, from pages loaded
// over file: and over http:.
#include <gtest/gtest.h>

#include <algorithm>

#include "PageHarness.h"
#include "TestHttpServer.h"

namespace {

const std::string kWaitImages =
    "<script>window.seen = {}; function mark(id, what) { seen[id] = what; }</script>";

std::string image(const std::string& id, const std::string& url) {
    return "<img id='" + id + "' src='" + url + "' onload=\"mark('" + id +
           "','load')\" onerror=\"mark('" + id + "','error')\">";
}

TEST(RequestFilter, RefusedSubresourcesNeverReachTheNetwork) {
    PageHarness page;
    TestHttpServer server;
    page.refuseURLsContaining("/refused");
    std::string body =
        kWaitImages + image("allowed", server.url("/allowed.png")) +
        image("refused", server.url("/refused.png")) + "<script>fetch('" +
        server.url("/refused-fetch") +
        "').then(function (r) { return r.text(); }).then(function (t) { seen.fetch = t; },"
        " function (e) { seen.fetch = 'failed'; });</script>";
    ASSERT_TRUE(page.loadAndWait(page.writePage("index.html", body)));
    ASSERT_TRUE(page.waitFor([&] { return page.eval("Object.keys(seen).length") == "3"; }));

    // The engine may ask again for an allowed resource (a retry on a closed
    // connection); what matters is that it reached the network and the others never did.
    EXPECT_GE(server.count("/allowed.png"), 1);
    EXPECT_EQ(server.count("/refused.png"), 0);
    EXPECT_EQ(server.count("/refused-fetch"), 0);
    EXPECT_EQ(page.eval("seen.refused"), "error");
    EXPECT_EQ(page.eval("seen.allowed"), "error");  // not an image, but it was fetched
    // The filter's own answer reaches the page in place of the network's.
    EXPECT_EQ(page.eval("seen.fetch"),
              "ERROR whitelist rejection: url='" + server.url("/refused-fetch") + "'");
}

TEST(RequestFilter, BridgeRequestsReachTheFiltersWithTheirHeaders) {
    PageHarness page;
    TestHttpServer server(page.folder());
    page.view().setCustomUserAgent("TestAgent/1.0 (12345)");
    // Pages loaded from files send no custom headers, so the page repeats them in the
    // query, as hybrid.js does.
    const std::string send =
        "var cmds = JSON.stringify([['INVALID', 'Echo', 'echo', ['from-page']]]);"
        "var x = new XMLHttpRequest(); x.open('HEAD', '/!hs_exec?rc=1&cmds=' + "
        "encodeURIComponent(cmds), true);"
        "x.setRequestHeader('rc', '1'); x.setRequestHeader('cmds', cmds); x.send(); undefined";
    for (bool overHttp : {false, true}) {
        SCOPED_TRACE(overHttp ? "http" : "file");
        std::string url = page.writePage("index.html", "");
        if (overHttp) url = server.url("/index.html");
        page.view().applySetting("AllowFileAccessFromFileURLs", !overHttp);
        ASSERT_TRUE(page.loadAndWait(url));
        page.signals.clear();
        page.eval(send);
        ASSERT_TRUE(page.waitFor([&] { return !page.signals.empty(); }));
        EXPECT_EQ(page.signals[0].form, "xhr");
        EXPECT_EQ(page.signals[0].batch, R"([["INVALID","Echo","echo",["from-page"]]])");
        auto requests = page.filteredRequests();
        auto bridge = std::find_if(
            requests.rbegin(), requests.rend(),
            [](const RecordedRequest& r) { return r.url.find("/!hs_exec") != std::string::npos; });
        ASSERT_NE(bridge, requests.rend());
        EXPECT_EQ(bridge->headers["rc"], "1");
        EXPECT_EQ(bridge->headers["User-Agent"], "TestAgent/1.0 (12345)");
    }
}

}  // namespace
