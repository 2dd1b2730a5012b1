/*
 * Checks how HSCommandDelegateImpl turns plugin results and scripts into page evaluations, and
 * when. Results are evaluated at once inside a running command and on a later main-loop pass
 * otherwise; during a flush with delayed JS every result is deferred. TestHost supplies a scripted
 * web view whose evaluated scripts are counted, along with the queue, session and delegate.
 * MainLoop::runUntilIdle and host.drain run the deferred work. Other cases cover callback-id
 * checks, per-thread result order, resource lookup in the web folder, forwarding to the host and
 * whitelist, and posted work or background jobs that outlive the host.
 */
#include "bridge/HSCommandDelegateImpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/HSPluginResult.h"
#include "bridge/HSWhitelist.h"
#include "platform/AppFolders.h"
#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/CaptureLog.h"
#include "support/bridge/TestHost.h"

namespace {

using testing_support::CaptureLog;
using testing_support::TestHost;

// Sends a result from inside the action and notes how many scripts the page had seen
// right after.
class ProbePlugin : public HSPlugin {
  public:
    explicit ProbePlugin(platform::WebView* w) : HSPlugin(w) {
        registerAction("send", &ProbePlugin::send);
    }
    void send(const HSInvokedUrlCommand& c) {
        commandDelegate()->sendPluginResult(
            HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok, "x"),
            c.callbackId());
        // The count taken right after sending shows the timing: 1 means the result was evaluated
        // inside the action, 0 means it was deferred. The cast relies on the host's web view being
        // the scripted one.
        scriptsSeenInAction =
            static_cast<testing_support::ScriptedWebView*>(webView())->scripts().size();
    }
    std::size_t scriptsSeenInAction = 0;
};

class CommandDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registering the Echo class lets the Echo → EchoPlugin mapping create the plugin when it
        // is first looked up.
        EchoPlugin::registerClass();
        host.mapService("Echo", "EchoPlugin");
        probe = static_cast<ProbePlugin*>(host.registerPlugin(
            std::make_unique<ProbePlugin>(host.webView()), "ProbePlugin", "Probe"));
    }
    // Draining here runs leftover posted work while the host still exists.
    void TearDown() override { host.drain(); }
    std::size_t scripts() { return host.scriptedWebView().scripts().size(); }

    CaptureLog log;
    TestHost host;
    ProbePlugin* probe = nullptr;
};

TEST_F(CommandDelegateTest, ResultSentDuringExecuteIsEvaluatedAtOnce) {
    host.runBatch(R"([["cb7","Probe","send",[]]])");
    EXPECT_EQ(probe->scriptsSeenInAction, 1u);
    // The delivered script holds the callback id, Ok's status as 1, the message as JSON and a
    // trailing 0.
    EXPECT_EQ(host.scriptedWebView().scripts()[0],
              "hybrid.require('hybrid/exec').deliverResult('cb7',1,\"x\",0)");
}

TEST_F(CommandDelegateTest, ResultFromBackgroundWorkIsEvaluatedOnALaterPass) {
    // echoLater answers from background work. Waiting for the global queue to go idle shows the
    // answer is posted, not evaluated, until the main loop runs.
    host.runBatch(R"([["cb1","Echo","echoLater",["later"]]])");
    platform::DispatchQueue::waitForGlobalIdle();
    EXPECT_EQ(scripts(), 0u);
    platform::MainLoop::runUntilIdle();
    ASSERT_EQ(host.deliveredResults().size(), 1u);
    EXPECT_EQ(host.deliveredResults()[0].message, "later");
}

TEST_F(CommandDelegateTest, ResultSentOutsideACommandIsDeferred) {
    // No command is running, so the result waits for the main loop.
    host.delegate().sendPluginResult(HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                                     "cb1");
    EXPECT_EQ(scripts(), 0u);
    platform::MainLoop::runUntilIdle();
    EXPECT_EQ(scripts(), 1u);
}

TEST_F(CommandDelegateTest, FlushWithDelayedJsDefersEveryResult) {
    host.queue().enqueueCommandBatch(R"([["a","Probe","send",[]],["b","Echo","echo",[2]]])");
    // Both calls run during the flush with delayed JS. Even the probe's result is deferred, so it
    // sees no script, and the two results are evaluated later in batch order.
    host.delegate().flushCommandQueueWithDelayedJs();
    EXPECT_EQ(probe->scriptsSeenInAction, 0u);
    EXPECT_EQ(scripts(), 0u);
    platform::MainLoop::runUntilIdle();
    const auto results = host.deliveredResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].callbackId, "a");
    EXPECT_EQ(results[1].callbackId, "b");
    // Outside the flush, results are immediate again.
    host.runBatch(R"([["c","Probe","send",[]]])");
    // Two scripts came from the flush; the third, c's result, is evaluated inside its action
    // again.
    EXPECT_EQ(probe->scriptsSeenInAction, 3u);
}

TEST_F(CommandDelegateTest, ThePagesAnswerToAResultIsTheNextBatch) {
    // The page answers the first result with the batch queued here, so the session runs it next.
    host.queueInPage(R"([["next","Echo","echo",["second"]]])");
    host.runBatch(R"([["first","Echo","echo",["first"]]])");
    host.drain();
    const auto results = host.deliveredResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].callbackId, "next");
    EXPECT_EQ(results[1].message, "second");
}

TEST_F(CommandDelegateTest, CallbackIdsAreCheckedBeforeAnythingIsEvaluated) {
    struct Case {
        std::optional<std::string> id;
        bool delivered;
        bool logged;
    };
    // One hundred characters is the longest id accepted; 101 is refused and logged.
    const std::string hundred(100, 'a');
    // Ids accept letters, digits, '.', '_' and '-', and may be empty. Spaces, quotes and non-ASCII
    // bytes are refused with a log line, and so is an absent id. "INVALID" passes the check but is
    // never answered, while "invalid" in lower case is delivered normally.
    const Case cases[] = {
        {"INVALID", false, false}, {hundred, true, false},      {hundred + "b", false, true},
        {"Aa9._-", true, false},   {"", true, false},           {"has space", false, true},
        {"quote'", false, true},   {"dq\"", false, true},       {"caf\xC3\xA9", false, true},
        {"invalid", true, false},  {std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        // Clearing per case makes each count reflect only that case's output.
        log.clear();
        host.scriptedWebView().clearScripts();
        host.delegate().sendPluginResult(HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                                         c.id);
        platform::MainLoop::runUntilIdle();
        const std::string label = c.id.value_or("(absent)");
        EXPECT_EQ(scripts(), c.delivered ? 1u : 0u) << label;
        EXPECT_EQ(log.contains("Invalid callback id received by sendPluginResult"), c.logged)
            << label;
        // "INVALID" is a well-formed id that the page uses to ask for no answer.
        EXPECT_EQ(HSCommandDelegateImpl::isValidCallbackId(c.id), c.delivered || label == "INVALID")
            << label;
    }
}

TEST_F(CommandDelegateTest, EvalJsWrapsThePluginScript) {
    // evalJs defers by default; passing false evaluates at once, so "b()" runs before "a()" even
    // though it was sent second. Both are wrapped in evalAndFetch.
    host.delegate().evalJs("a()");
    EXPECT_EQ(scripts(), 0u);
    host.delegate().evalJs("b()", false);
    EXPECT_EQ(scripts(), 1u);
    platform::MainLoop::runUntilIdle();
    ASSERT_EQ(scripts(), 2u);
    EXPECT_EQ(host.scriptedWebView().scripts()[0],
              "hybrid.require('hybrid/exec').evalAndFetch(function(){b()})");
    EXPECT_EQ(host.scriptedWebView().scripts()[1],
              "hybrid.require('hybrid/exec').evalAndFetch(function(){a()})");
}

TEST_F(CommandDelegateTest, ResultsFromManyThreadsArriveInCallOrderPerThread) {
    for (int t = 0; t < 4; ++t) {
        // Four background jobs each send 50 results. Jobs may interleave, but each job's own
        // results must arrive in the order sent.
        host.delegate().runInBackground([this, t] {
            for (int i = 0; i < 50; ++i) {
                host.delegate().sendPluginResult(
                    HSPluginResult::resultWithStatusMessageAsInt(HSPluginResultStatus::Ok, i),
                    "t" + std::to_string(t));
            }
        });
    }
    host.drain();
    const auto results = host.deliveredResults();
    ASSERT_EQ(results.size(), 200u);
    int next[4] = {0, 0, 0, 0};
    for (const auto& r : results) {
        // The thread number is the digit after "t" in ids "t0" to "t3".
        const int t = r.callbackId[1] - '0';
        EXPECT_EQ(r.message, next[t]++);
    }
}

TEST_F(CommandDelegateTest, PathForResourceLooksInTheWebFolder) {
    const auto root =
        std::filesystem::temp_directory_path() / ("hs-bridge-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "bundle/www/img");
    std::ofstream(root / "bundle/www/index.html") << "<html></html>";
    std::ofstream(root / "bundle/www/img/logo.png") << "png";
    platform::AppFolders::configure(root / "bundle", root / "home");

    EXPECT_EQ(host.delegate().pathForResource("index.html"),
              (root / "bundle/www/index.html").string());
    EXPECT_EQ(host.delegate().pathForResource("img/logo.png"),
              (root / "bundle/www/img/logo.png").string());
    EXPECT_EQ(host.delegate().pathForResource("logo.png"), std::nullopt);
    EXPECT_EQ(host.delegate().pathForResource("img/missing.png"), std::nullopt);
    std::filesystem::remove_all(root);
}

TEST_F(CommandDelegateTest, ForwardsToTheHostAndCopesWithItsDisposal) {
    host.setSetting("SomeKey", "v");
    // The key is found in lower case although it was set as "SomeKey".
    EXPECT_EQ(host.delegate().settings().value("somekey", ""), "v");
    EXPECT_EQ(host.delegate().userAgent(), host.userAgent());
    EXPECT_NE(host.delegate().getCommandInstance("echo"), nullptr);
    // With no whitelist set, every URL passes.
    EXPECT_TRUE(host.delegate().URLIsWhitelisted("http://anything.example/"));  // no whitelist

    // A delegate disposed while its session lives returns empty settings and no plugins, and its
    // evaluations reach no page.
    HSCommandDelegateImpl orphan(&host.session());
    orphan.dispose();
    EXPECT_TRUE(orphan.settings().empty());
    EXPECT_EQ(orphan.getCommandInstance("echo"), nullptr);
    orphan.evalJsHelper2("x()");
    EXPECT_EQ(scripts(), 0u);
}

TEST_F(CommandDelegateTest, WhitelistDecidesOnlyForSchemesItCovers) {
    // The whitelist covers only http here, so a mailto URL falls outside it and passes. The
    // pointer is cleared before the local whitelist goes away.
    HSWhitelist whitelist({"http://good.example"});
    host.setWhitelist(&whitelist);
    EXPECT_TRUE(host.delegate().URLIsWhitelisted("http://good.example/page"));
    EXPECT_FALSE(host.delegate().URLIsWhitelisted("http://evil.example/page"));
    EXPECT_TRUE(host.delegate().URLIsWhitelisted("mailto:someone@example.com"));
    host.setWhitelist(nullptr);
}

TEST_F(CommandDelegateTest, EvaluationsPostedBeforeTheDelegateDiesAreDropped) {
    {
        // Both the result and the script are posted to the main loop, and the host is destroyed
        // before that loop runs them.
        TestHost shortLived;
        shortLived.delegate().sendPluginResult(
            HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok), "cb");
        shortLived.delegate().evalJs("x()");
    }
    platform::MainLoop::runUntilIdle();  // must not touch the destroyed host
    SUCCEED();
}

TEST_F(CommandDelegateTest, TheDelegateOutlivesBackgroundWorkStillAnswering) {
    std::atomic<bool> sent{false};
    {
        TestHost shortLived;
        HSCommandDelegate* delegate = &shortLived.delegate();
        // The job keeps a raw delegate pointer and sends after the host's scope has ended.
        delegate->runInBackground([delegate, &sent] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            delegate->sendPluginResult(HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                                       "cb");
            sent = true;
        });
    }  // the host and its delegate go while the block still runs
    // sent being true right after the scope shows that tearing down the host waited for the
    // background job.
    EXPECT_TRUE(sent);
    platform::MainLoop::runUntilIdle();
}

}  // namespace
