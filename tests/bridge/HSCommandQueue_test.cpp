/*
 * Checks HSCommandQueue's handling of call batches. Batches run in arrival order across plugins,
 * and large batches are decoded off the main thread yet keep their place in line. A pass yields to
 * the main loop after its time budget, and pokes are matched against request numbers. Malformed
 * batches, entries, services and actions are logged and answered without stopping later calls.
 * RecorderPlugin writes each call's first argument as JSON text into the fixture's calls vector,
 * which most cases compare against, and call() builds one batch entry. Exceptions, nested passes
 * driven by synchronous page answers and slow-action warnings come last.
 */
#include "bridge/HSCommandQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "bridge/HSPluginResult.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/CaptureLog.h"
#include "support/bridge/TestHost.h"

namespace {

using testing_support::CaptureLog;
using testing_support::TestHost;

// Records each call's first argument; "spin" busy-waits the given milliseconds;
// "fail" throws.
class RecorderPlugin : public HSPlugin {
  public:
    // log_ is not owned. The fixture declares calls before host, so the vector outlives the
    // plugin.
    explicit RecorderPlugin(platform::WebView* w, std::vector<std::string>* log)
        : HSPlugin(w), log_(log) {
        registerAction("record", &RecorderPlugin::record);
        registerAction("spin", &RecorderPlugin::spin);
        registerAction("fail", &RecorderPlugin::fail);
    }
    // dump() gives JSON text, so a string argument "a1" is recorded with its quotes and a number 1
    // as plain 1; a missing argument records "\"\"".
    void record(const HSInvokedUrlCommand& c) { log_->push_back(c.argumentAtIndex(0, "").dump()); }
    void spin(const HSInvokedUrlCommand& c) {
        // The argument is in milliseconds, so 3 gives a deadline 0.003 seconds ahead on the
        // monotonic clock.
        const double until =
            platform::Clock::monotonic() + c.argumentAtIndex(0, 0).get<double>() / 1000.0;
        while (platform::Clock::monotonic() < until) {
        }
        record(c);
    }
    void fail(const HSInvokedUrlCommand&) { throw std::runtime_error("boom"); }

  private:
    std::vector<std::string>* log_;
};

std::string call(const std::string& service, const std::string& action, const std::string& arg,
                 const std::string& id = "cb1") {
    // For example, call("Echo", "echo", "2") gives ["cb1","Echo","echo",[2]]. arg is inserted raw,
    // so string arguments must bring their own quotes.
    return "[\"" + id + "\",\"" + service + "\",\"" + action + "\",[" + arg + "]]";
}

class CommandQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EchoPlugin::registerClass();
        host.mapService("Echo", "EchoPlugin");
        host.registerPlugin(std::make_unique<RecorderPlugin>(host.webView(), &calls),
                            "RecorderPlugin", "Recorder");
    }
    void TearDown() override { host.drain(); }

    CaptureLog log;
    std::vector<std::string> calls;
    TestHost host;
};

TEST_F(CommandQueueTest, RunsCallsToSeveralPluginsInBatchOrder) {
    // The batch addresses this one as "other", which finds the "Other" service regardless of case.
    host.registerPlugin(std::make_unique<RecorderPlugin>(host.webView(), &calls), "Other", "Other");
    host.runBatch("[" + call("Recorder", "record", "1") + "," + call("Echo", "echo", "2") + "," +
                  call("other", "record", "3") + "]");
    // Echo answers through a result instead of recording, so only the first and third calls appear
    // in calls.
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "3"}));
    ASSERT_EQ(host.deliveredResults().size(), 1u);
    EXPECT_EQ(host.deliveredResults()[0].message, 2);
    EXPECT_EQ(host.queue().pendingBatchCount(), 0u);
}

// Stalls the decoding queue until released, so a large batch's decode is known to be
// still pending.
class DecodingQueueGate {
  public:
    // Queues a task that blocks the decoding queue until the promise is fulfilled; the large
    // batch's decode is expected to wait behind it.
    DecodingQueueGate() {
        HSCommandQueue::decodingQueue().async(
            [opened = open_.get_future().share()] { opened.wait(); });
    }
    ~DecodingQueueGate() { release(); }
    void release() {
        // released_ stops the destructor from fulfilling the promise a second time after an
        // explicit release, which would throw.
        if (!released_) open_.set_value();
        released_ = true;
    }

  private:
    std::promise<void> open_;
    bool released_ = false;
};

TEST_F(CommandQueueTest, LargeBatchStillDecodingKeepsItsPlaceBeforeLaterBatches) {
    // The padding pushes the batch past the background-decode threshold, as the assertion
    // confirms.
    const std::string padding(5000, 'x');
    const std::string large = "[" + call("Recorder", "record", "\"a1\"") + "," +
                              call("Recorder", "record", "\"" + padding + "\"") + "," +
                              call("Recorder", "record", "\"a3\"") + "]";
    ASSERT_GE(large.size(), HSCommandQueue::kBackgroundDecodeThreshold);
    {
        DecodingQueueGate gate;
        host.queue().enqueueCommandBatch(large);
        // The small batch is decoded on the spot but must still wait behind the large one at the
        // head of the queue.
        host.runBatch("[" + call("Recorder", "record", "\"b1\"") + "]");  // decoded at once
        // The head batch is still decoding: nothing runs, not even the decoded one.
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(host.queue().pendingBatchCount(), 2u);
        EXPECT_FALSE(host.queue().currentlyExecuting());
    }
    host.drain();
    // Four calls ran: a1, the padding, a3, then b1; closing the gate's block released the decode.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "\"a1\"");
    EXPECT_EQ(calls[2], "\"a3\"");
    EXPECT_EQ(calls[3], "\"b1\"");
}

TEST_F(CommandQueueTest, LargeBatchDecodesWhileEveryPoolWorkerIsBusy) {
    // Plugin work holds every worker of the global queue.
    std::promise<void> release;
    auto released = release.get_future().share();
    // More blocking jobs than hardware threads occupy the global pool, so the batch can only
    // decode if decoding does not need a pool worker.
    for (unsigned i = 0; i < std::thread::hardware_concurrency() * 2 + 8; ++i) {
        platform::DispatchQueue::globalAsync([released] { released.wait(); });
    }
    const std::string padding(5000, 'x');
    host.queue().enqueueCommandBatch("[" + call("Recorder", "record", "\"" + padding + "\"") + "]");
    const bool ran = platform::MainLoop::runUntil([&] { return !calls.empty(); }, 10);
    // Releasing before the check frees the workers even when the decode never finished.
    release.set_value();
    EXPECT_TRUE(ran);
}

TEST_F(CommandQueueTest, PassYieldsToTheRunLoopAfterItsBudget) {
    std::string batch = "[";
    // Ten calls each spin for 3 ms, with commas between the entries.
    for (int i = 0; i < 10; ++i) batch += (i ? "," : "") + call("Recorder", "spin", "3");
    batch += "]";
    host.queue().enqueueCommandBatch(batch);
    // Posted before the pass starts, so its place in calls shows where the pass yielded.
    platform::MainLoop::post([this] { calls.push_back("loop"); });
    host.queue().executePending();
    // 3 ms per call against an 8 ms budget: the pass stops after at most three calls.
    const std::size_t firstPass = calls.size();
    EXPECT_GE(firstPass, 1u);
    EXPECT_LE(firstPass, 3u);
    EXPECT_FALSE(host.queue().currentlyExecuting());
    EXPECT_EQ(host.queue().pendingBatchCount(), 1u);
    host.drain();
    // Eleven entries: the ten spins plus the "loop" marker.
    ASSERT_EQ(calls.size(), 11u);
    // Work queued on the loop before the pass ran before the pass resumed.
    EXPECT_EQ(calls[firstPass], "loop");
}

TEST_F(CommandQueueTest, PokesAreTakenOnlyInOrderFromOneAfterAReset) {
    // Counts evaluated scripts that ask the page for its queued calls.
    auto fetches = [&] {
        std::size_t n = 0;
        for (const auto& s : host.scriptedWebView().scripts())
            n += s.find("fetchQueuedCalls") != std::string::npos;
        return n;
    };
    struct Case {
        std::int64_t poke;
        std::size_t fetchesAfter;
    };
    host.queue().resetRequestId();
    for (const Case c :
         {Case{3, 0}, Case{2, 0}, Case{1, 1}, Case{2, 2}, Case{2, 2}, Case{1, 2}, Case{5, 3}}) {
        host.queue().processXhrExecBridgePoke(c.poke);
        EXPECT_EQ(fetches(), c.fetchesAfter) << "after poke " << c.poke;
    }
    // A second reset starts over: 2 is ignored again until 1 arrives.
    host.queue().resetRequestId();
    host.queue().processXhrExecBridgePoke(2);
    EXPECT_EQ(fetches(), 3u);
    host.queue().processXhrExecBridgePoke(1);
    EXPECT_EQ(fetches(), 4u);
}

TEST_F(CommandQueueTest, FetchedCallsRunWhenThePageAnswers) {
    host.queueInPage("[" + call("Recorder", "record", "\"fetched\"") + "]");
    // The page's answer to the fetch is the queued batch, and it runs during drain.
    host.queue().fetchCommandsFromJs();
    host.drain();
    EXPECT_EQ(calls, std::vector<std::string>{"\"fetched\""});
}

TEST_F(CommandQueueTest, BatchesThatAreNotArraysOfCallsLeaveNothingBehind) {
    const std::string padding(5000, ' ');
    // The inputs are not JSON, an object, a number, a truncated array and a large broken one that
    // decodes in the background. Each must log one of the two lines, leave no pending batch, and
    // let the next good batch run.
    for (const std::string& bad :
         std::vector<std::string>{"not json", "{\"a\":1}", "5", "[1,2", "[" + padding + "{]"}) {
        log.clear();
        host.queue().enqueueCommandBatch(bad);
        host.runBatch("[" + call("Recorder", "record", "\"after\"") + "]");
        host.drain();
        EXPECT_EQ(calls.back(), "\"after\"") << bad.substr(0, 20);
        EXPECT_EQ(host.queue().pendingBatchCount(), 0u);
        EXPECT_TRUE(log.contains("NSString JSONObject error:") ||
                    log.contains("ERROR: Command batch is not an array of calls"))
            << bad.substr(0, 20);
    }
}

TEST_F(CommandQueueTest, EntriesOfTheWrongShapeAreLoggedAndSkipped) {
    // Seven entries are rejected: a numeric id, three elements, an object as arguments, a numeric
    // service, a null action, a bare string and five elements. The last entry has a null id and
    // still runs.
    host.runBatch(
        "[[1,\"Recorder\",\"record\",[]],"
        "[\"id\",\"Recorder\",\"record\"],"
        "[\"id\",\"Recorder\",\"record\",{}],"
        "[\"id\",5,\"record\",[]],"
        "[\"id\",\"Recorder\",null,[]],"
        "\"Recorder.record\","
        "[\"id\",\"Recorder\",\"record\",[],5],"
        "[null,\"Recorder\",\"record\",[\"ok\"]]]");
    EXPECT_EQ(log.count("ERROR: Malformed command entry"), 7u);
    EXPECT_EQ(calls, std::vector<std::string>{"\"ok\""});
}

TEST_F(CommandQueueTest, UnknownServicesAndActionsAreAnsweredWithTheirFailureAndLaterCallsRun) {
    // The mapping exists but its class does not, so lookup fails as for an unknown service.
    host.mapService("Ghost", "GhostPlugin");  // mapped, but no such class
    // c3 uses the wrong case of the action and c4 adds a trailing colon. c5 has an empty action
    // and c6 an empty service. The INVALID call names an unknown service and wants no answer, and
    // RECORDER reaches the plugin despite its case.
    host.runBatch("[" + call("Nope", "record", "", "c1") + "," + call("Ghost", "record", "", "c2") +
                  "," + call("Recorder", "Record", "", "c3") + "," +
                  call("Recorder", "record:", "", "c4") + "," + call("Recorder", "", "", "c5") +
                  "," + call("", "record", "", "c6") + "," + call("Tosat", "show", "", "INVALID") +
                  "," + call("RECORDER", "record", "\"last\"") + "]");
    const std::string notFound =
        "ERROR: Plugin '%@' not found, or is not a HSPlugin. Check your plugin mapping in "
        "config.xml.";
    // format puts the service name in place of "%@".
    const std::string nope = platform::format(notFound, "Nope");
    const std::string ghost = platform::format(notFound, "Ghost");
    const std::string record = "ERROR: Method 'Record:' not defined in Plugin 'Recorder'";
    // The action name gets a colon appended, so "record:" is reported as "record::".
    const std::string record2 = "ERROR: Method 'record::' not defined in Plugin 'Recorder'";
    const std::string noNames = "ERROR: Classname and/or methodName not found for command.";
    for (const auto& line : {nope, ghost, record, record2}) EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_TRUE(log.contains("HSPlugin class GhostPlugin (pluginName: Ghost) does not exist."));
    // The empty action and the empty service each log this line once.
    EXPECT_EQ(log.count(noNames), 2u);
    // Service names match ignoring case; action names do not.
    EXPECT_EQ(calls, std::vector<std::string>{"\"last\""});

    // Each failed call is answered once, in batch order, with the line logged; a call
    // that wants no answer ("INVALID") gets none.
    struct Expected {
        const char* id;
        HSPluginResultStatus status;
        std::string message;
    };
    // Both empty-name calls share the same message, but c5 is answered InvalidAction and c6
    // ClassNotFound.
    const std::vector<Expected> expected = {
        {"c1", HSPluginResultStatus::ClassNotFound, nope},
        {"c2", HSPluginResultStatus::ClassNotFound, ghost},
        {"c3", HSPluginResultStatus::InvalidAction, record},
        {"c4", HSPluginResultStatus::InvalidAction, record2},
        {"c5", HSPluginResultStatus::InvalidAction, noNames},
        {"c6", HSPluginResultStatus::ClassNotFound, noNames},
    };
    const auto results = host.deliveredResults();
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(results[i].callbackId, expected[i].id);
        EXPECT_EQ(results[i].status, static_cast<int>(expected[i].status)) << expected[i].id;
        EXPECT_EQ(results[i].message, expected[i].message) << expected[i].id;
        EXPECT_FALSE(results[i].keepCallback);
    }
}

TEST_F(CommandQueueTest, ExecuteReportsWhetherTheActionRan) {
    // execute returns true only when the action was found and run.
    EXPECT_TRUE(host.queue().execute(
        HSInvokedUrlCommand(platform::Json::array({1}), "id", "Recorder", "record")));
    EXPECT_FALSE(host.queue().execute(
        HSInvokedUrlCommand(platform::Json::array(), "id", "Recorder", "nope")));
}

TEST_F(CommandQueueTest, SlowActionIsReported) {
    // A 12 ms spin is expected to exceed the slow-action threshold and log both parts of the
    // warning.
    host.runBatch("[" + call("Recorder", "spin", "12") + "]");
    EXPECT_TRUE(log.contains("THREAD WARNING: ['Recorder'] took '"));
    EXPECT_TRUE(log.contains("' ms. Plugin should use a background thread."));
}

TEST_F(CommandQueueTest, ThrowingActionEndsThePassAndLaterCallsStillRun) {
    const std::string batch =
        "[" + call("Recorder", "fail", "") + "," + call("Recorder", "record", "\"after\"") + "]";
    host.queue().enqueueCommandBatch(batch);
    // Called directly, the pass rethrows the plugin's exception after logging it and clearing the
    // executing flag. The remaining call stays queued for the next pass.
    EXPECT_THROW(host.queue().executePending(), std::runtime_error);
    EXPECT_FALSE(host.queue().currentlyExecuting());
    EXPECT_TRUE(log.contains("ERROR: Method 'fail:' of Plugin 'Recorder' threw: boom"));
    host.queue().executePending();
    EXPECT_EQ(calls, std::vector<std::string>{"\"after\""});

    // From the main loop the exception stops at the bridge and the rest follows later.
    calls.clear();
    host.queue().enqueueCommandBatch(batch);
    // The main-loop entry point catches the exception, and the rest of the batch runs on a later
    // pass.
    EXPECT_NO_THROW(host.queue().runPendingFromMainLoop());
    host.drain();
    EXPECT_EQ(calls, std::vector<std::string>{"\"after\""});
}

TEST_F(CommandQueueTest, NestedExecutePendingIsHarmless) {
    // The page answers each result with one more call until five have run.
    int remaining = 5;
    // With synchronous answers, the page returns the next batch from inside deliverResult, so the
    // pass is re-entered. The echoes of 5, 4, 3, 2 and 1 each answer, and the fifth answer drops
    // remaining to 0 and ends the chain.
    host.scriptedWebView().setAnswersSynchronously(true);
    host.scriptedWebView().setResponder([&](const std::string& script) -> std::string {
        if (script.find("deliverResult") == std::string::npos || --remaining <= 0) return "";
        return "[" + call("Echo", "echo", std::to_string(remaining)) + "]";
    });
    host.runBatch("[" + call("Echo", "echo", "5") + "]");
    EXPECT_EQ(host.deliveredResults().size(), 5u);
    EXPECT_EQ(host.queue().pendingBatchCount(), 0u);
}

}  // namespace
