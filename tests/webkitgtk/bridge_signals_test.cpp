// The page's bridge library in the real web view: every signal form carries the page's
// calls to the host and the results back to the page's callbacks; the shell's page
// functions behave as the host relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include "PageHarness.h"
#include "platform/Json.h"

using platform::Json;

namespace {

// Each test gets a fresh harness with index.html loaded. SetUp stops the test if that load did not
// finish.
class BridgeSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(page.loadAndWait(page.writePage("index.html", "<p>bridge</p>")));
    }
    PageHarness page;
};

TEST_F(BridgeSignals, EachFormReachesTheHostAndTheResultComesBack) {
    // The echoed argument has a non-ASCII letter and quotes, so the round trip checks that each
    // form carries them intact. The harness echoes the first argument, so the callback must see
    // exactly this text. signals is cleared first so that its front belongs to this form.
    for (std::string form : {"message", "hsbridge", "fragment", "xhr"}) {
        SCOPED_TRACE(form);
        page.signals.clear();
        page.eval(
            "window.got = undefined;"
            "hybrid.require('hybrid/exec').setJsToNativeBridgeMode('" +
            form +
            "');"
            "hybrid.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['" +
            form + " é \"q\"']); undefined");
        EXPECT_TRUE(
            page.waitFor([&] { return page.eval("window.got || ''") == form + " é \"q\""; }));
        ASSERT_FALSE(page.signals.empty());
        EXPECT_EQ(page.signals.front().form, form);
        Json batch = Json::parse(page.signals.front().batch);
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0][1], "Echo");
        EXPECT_EQ(batch[0][2], "echo");
    }
}

TEST_F(BridgeSignals, ABurstLeavesAsOneBatchAndEveryCallbackFires) {
    page.eval(
        "window.count = 0;"
        "for (var i = 0; i < 500; i++) hybrid.exec(function () { window.count++; }, null, 'Echo', "
        "'echo', [i]);"
        "undefined");
    // The count reaches 500 only if every one of the 500 callbacks got its result.
    EXPECT_TRUE(page.waitFor([&] { return page.eval("window.count") == "500"; }));
    // Modules of the page library may have sent calls of their own at load: the burst is
    // one batch among the signals, whole.
    EXPECT_TRUE(std::any_of(page.signals.begin(), page.signals.end(), [](const auto& signal) {
        return Json::parse(signal.batch).size() == 500u;
    }));
}

TEST_F(BridgeSignals, CallsEncodeIdsAndBinaryArguments) {
    std::string text = page.eval(
        "var exec = hybrid.require('hybrid/exec');"
        "exec.setJsToNativeBridgeMode('hsbridge');"  // keep the calls queued for fetchQueuedCalls
        "exec(function () {}, null, 'Sql Plugin/\\'x\\'', 'open', [new Uint8Array([0, 1, 2]), {a: "
        "1}]);"
        "exec(null, null, 'Echo', 'echo', [new Uint8Array([255]).buffer]);"
        "exec(function () {}, null, 'S'.repeat(150), 'a', []);"
        "exec.fetchQueuedCalls()");
    // The service "Sql Plugin/'x'" gives an id beginning "Sql_Plugin__x_". Typed arrays and
    // buffers are sent as ArrayBuffer objects in base64: bytes 0,1,2 become "AAEC", byte 255
    // becomes "/w==". A call with no callbacks gets the id "INVALID". A 150-character service
    // still gives an id of at most 100 allowed characters.
    Json calls = Json::parse(text);
    ASSERT_EQ(calls.size(), 3u);
    std::string id = calls[0][0];
    EXPECT_TRUE(id.rfind("Sql_Plugin__x_", 0) == 0) << id;
    EXPECT_EQ(calls[0][3][0], (Json{{"HSType", "ArrayBuffer"}, {"data", "AAEC"}}));
    EXPECT_EQ(calls[0][3][1], (Json{{"a", 1}}));
    EXPECT_EQ(calls[1][0], "INVALID");
    EXPECT_EQ(calls[1][3][0], (Json{{"HSType", "ArrayBuffer"}, {"data", "/w=="}}));
    std::string longId = calls[2][0];
    EXPECT_LE(longId.size(), 100u);
    EXPECT_EQ(longId.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
              std::string::npos);
    // The fetch inside the script emptied the queue, so a second fetch returns an empty string.
    EXPECT_EQ(page.eval("hybrid.require('hybrid/exec').fetchQueuedCalls()"), "");
}

TEST_F(BridgeSignals, DeliverResultFollowsStatusAndKeepCallback) {
    // Each case registers one callback pair, delivers a sequence of results, and reads
    // back what the callbacks saw and whether the callback is still registered.
    struct Case {
        const char* deliveries;  // argument lists after the id
        const char* expected;
    };
    // Status 1 calls the success callback and status 9 or 6 the failure callback, while status 0
    // calls neither and keeps the pair. A keepCallback of 1 keeps the pair registered after a
    // delivery. An ArrayBuffer message arrives as an ArrayBuffer, and a MultiPart message spreads
    // into one argument per part.
    const Case cases[] = {
        {"[[1, '\"ok\"', 0], [1, '\"again\"', 0]]", R"({"log":["s:ok"],"kept":false})"},
        {"[[0, 'null', 0], [1, '7', 0]]", R"({"log":["s:7"],"kept":false})"},
        {"[[1, '1', 1], [1, '2', 1], [9, '{\"code\":3}', 0]]",
         R"({"log":["s:1","s:2","f:{\"code\":3}"],"kept":false})"},
        {"[[6, '\"io\"', 1]]", R"({"log":["f:io"],"kept":true})"},
        {"[[1, '{\"HSType\":\"ArrayBuffer\",\"data\":\"AAEC\"}', 0]]",
         R"({"log":["s:ab3:0,1,2"],"kept":false})"},
        {"[[1, "
         "'{\"HSType\":\"MultiPart\",\"messages\":[{\"HSType\":\"ArrayBuffer\",\"data\":\"AP8=\"},"
         "\"x\",7]}', 0]]",
         R"({"log":["s:ab2:0,255|x|7"],"kept":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deliveries);
        // "before" is taken after the pair is registered, so "kept" is true only if the callbacks
        // are still pending after the last delivery. Each delivery is assembled as source text and
        // evaluated, so the message literals stay as written.
        std::string script =
            std::string(
                "(function () {"
                "var exec = hybrid.require('hybrid/exec'); "
                "exec.setJsToNativeBridgeMode('hsbridge');"
                "var log = [];"
                "function show(a) { return a instanceof ArrayBuffer ? 'ab' + a.byteLength + ':' + "
                "new Uint8Array(a).join(',')"
                "  : typeof a === 'string' ? a : JSON.stringify(a); }"
                "function rec(p) { return function () { log.push(p + "
                "Array.prototype.map.call(arguments, show).join('|')); }; }"
                "exec(rec('s:'), rec('f:'), 'Case', 'run', []);"
                "var id = JSON.parse(exec.fetchQueuedCalls())[0][0];"
                "var before = exec.pendingCallbackCount();") +
            c.deliveries +
            ".forEach(function (d) { eval(\"exec.deliverResult('\" + id + \"',\" + d[0] + \",\" + "
            "d[1] + \",\" + d[2] + \")\"); });"
            "return JSON.stringify({log: log, kept: exec.pendingCallbackCount() === before});"
            "})()";
        EXPECT_EQ(page.eval(script), c.expected);
    }
}

// First's callback queues Next, which has no callbacks. deliverResult therefore returns that call
// with id "INVALID".
TEST_F(BridgeSignals, ShellPageFunctionsReturnCallsQueuedMeanwhile) {
    page.eval(
        "var exec = hybrid.require('hybrid/exec'); exec.setJsToNativeBridgeMode('hsbridge');"
        "exec(function () { exec(null, null, 'Next', 'go', [1]); }, null, 'First', 'run', []);"
        "window.firstId = JSON.parse(exec.fetchQueuedCalls())[0][0]; undefined");
    std::string id = page.eval("window.firstId");
    std::string queued =
        page.eval("hybrid.require('hybrid/exec').deliverResult('" + id + "',1,null,0)");
    EXPECT_EQ(queued, R"([["INVALID","Next","go",[1]]])");
    // evalAndFetch still returns the calls queued before its function threw.
    EXPECT_EQ(page.eval("hybrid.require('hybrid/exec').evalAndFetch(function(){"
                        "hybrid.exec(null, null, 'A', 'b', []); throw new Error('ignored'); })"),
              R"([["INVALID","A","b",[]]])");
    // Delivering to an unknown id runs nothing and returns an empty batch.
    EXPECT_EQ(page.eval("hybrid.require('hybrid/exec').deliverResult('unknown',1,null,0)"), "");
}

// The shellready listener is added after the shell became ready and still runs, which the
// "late-ready" event shows. The others run on later turns, so the test waits for all four events,
// and it sorts them because their order is not fixed.
TEST_F(BridgeSignals, DocumentAndWindowEventsAndShellReady) {
    EXPECT_EQ(page.eval("String(hybrid.shellReady)"), "true");
    page.eval(
        "window.events = [];"
        "document.addEventListener('shellready', function () { events.push('late-ready'); });"
        "document.addEventListener('pause', function (e) { events.push('pause'); });"
        "document.addEventListener('resume', function (e) { events.push('resume:' + e.extra); });"
        "window.addEventListener('native.keyboardshow', function (e) { events.push('kb:' + "
        "e.keyboardHeight); });"
        "undefined");
    // "pause" runs its listeners before the evaluation returns; the others on a later turn.
    EXPECT_EQ(
        page.eval(
            "hybrid.fireDocumentEvent('pause', null, true); String(events.indexOf('pause') >= 0)"),
        "true");
    page.eval(
        "hybrid.fireDocumentEvent('resume', {extra: 5}); "
        "hybrid.fireWindowEvent('native.keyboardshow', {keyboardHeight: 300}); undefined");
    EXPECT_TRUE(page.waitFor([&] { return page.eval("events.length") == "4"; }));
    EXPECT_EQ(page.eval("events.slice().sort().join(',')"), "kb:300,late-ready,pause,resume:5");
}

}  // namespace
