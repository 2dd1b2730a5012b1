// The checks every web view's public calls make before its backend sees them.
#include <gtest/gtest.h>

#include "support/CaptureLog.h"
#include "support/ScriptedWebView.h"

using testing_support::CaptureLog;
using testing_support::ScriptedWebView;

TEST(WebView, BadArgumentsStopAtThePublicCall) {
    CaptureLog log;
    ScriptedWebView view;
    const std::string original = view.userAgent();

    view.loadRequest(platform::URLRequest{});
    EXPECT_TRUE(view.loadedRequests().empty());
    EXPECT_TRUE(log.contains("WebView: a load without a URL was ignored."));

    for (const char* agent : {"Agent\r\nX-Injected: 1", "Agent\n", "Bell\a"}) {
        view.setCustomUserAgent(agent);
        EXPECT_EQ(view.userAgent(), original) << agent;
    }
    EXPECT_EQ(log.count("WebView: a user agent with control characters was ignored."), 3u);
    view.setCustomUserAgent("Agent/2.0 (12)");
    EXPECT_EQ(view.userAgent(), "Agent/2.0 (12)");

    view.addScriptMessageHandler("", [](const std::string&) {});
    view.addScriptMessageHandler("named", nullptr);
    view.addFrameMessageHandler("", [](const std::string&, const platform::MessageSource&) {});
    view.addFrameMessageHandler("named", nullptr);
    EXPECT_EQ(
        log.count("WebView: a script message handler without a name or function was ignored."), 4u);

    view.addUserScript("");
    view.addUserScript("window.x = 1;");
    EXPECT_EQ(view.userScripts(), std::vector<std::string>{"window.x = 1;"});
}
