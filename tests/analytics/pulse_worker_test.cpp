/*
 * Checks the worker that uploads stored envelope files to a main collector host, and to a backup
 * host when the main one fails. It uses the scripted hosts and the clock of PulseTransportFixture.
 * Each test writes envelope files, then runs a PAWorker directly or through the fixture's start
 * and record triggers. It then compares what the hosts received, which files remain on disk and in
 * the worker's list, and the success and failure counters kept in the defaults. Hosts must be
 * scripted and counters cleared before the worker runs, and the time an attempt stores decides
 * when a later trigger may try again.
 */
#include <httplib.h>

#include <atomic>
#include <thread>

#include "PulseTransportFixture.h"
#include "analytics/core/PAEnvironment.h"

using platform::Json;
using PulseWorker = PulseTransportFixture;

// Each row runs one worker against fresh host scripts. A file is deleted only after some host
// returns a 200 thrift answer holding a response record with its code. The backup is asked only
// when the main answer is no such record, and each host attempt counts once as a success or a
// failure.
TEST_F(PulseWorker, MainThenBackupHostAndWhatEachAnswerDoesToTheFile) {
    using H = ScriptedHosts;
    // One scenario: the scripted result of each host, the number of requests the hosts should see,
    // whether the file should be gone, and the expected counter values.
    struct Case {
        const char* what;
        PAHttp::Result main, backup;
        std::size_t exchanges;
        bool deleted;
        int succeeded, failed;  // requests counted
    };
    // Worked example for "main times out, backup accepts": two requests, the failed one adds 1 to
    // plFailedRequests and the accepted one adds 1 to plSuccessfulRequests. In the last row, a
    // response record with code 0 counts as a failure, yet the backup is not asked and the file is
    // still deleted.
    const Case cases[] = {
        {"main accepts", H::accepted(), H::accepted(), 1, true, 1, 0},
        {"main times out, backup accepts", H::down(), H::accepted(), 2, true, 1, 1},
        {"main refuses with 500, backup accepts", H::thrift(500, H::response(1)), H::accepted(), 2,
         true, 1, 1},
        {"200 with another content type on both",
         H::answer(200, "application/json", H::response(1)),
         H::answer(200, "text/html", H::response(1)), 2, false, 0, 2},
        {"200 without a content type", H::answer(200, "", H::response(1)), H::down(), 2, false, 0,
         2},
        {"200 with an empty body", H::thrift(200, {}), H::down(), 2, false, 0, 2},
        {"an answer that does not parse", H::thrift(200, {0xff, 0x01, 0x02}), H::thrift(200, {}), 2,
         false, 0, 2},
        {"a record without its code", H::thrift(200, {0x00}), H::down(), 2, false, 0, 2},
        {"not accepted still deletes", H::thrift(200, H::response(0)), H::accepted(), 1, true, 0,
         1},
    };
    for (const Case& c : cases) {
        // Clearing before each row keeps the sent list from holding earlier rows' requests, which
        // would break the exchange counts.
        hosts.clear();
        hosts.script(kMain, {c.main});
        hosts.script(kBackup, {c.backup});
        // With both keys removed, a row that never touches a counter must read it back as 0, as
        // its expected values require.
        PulseConfig::removeConfigureWithKey("plSuccessfulRequests");
        PulseConfig::removeConfigureWithKey("plFailedRequests");
        const auto file = PAEnvelopeFiles::fileForTime(1000);
        writeEnvelope(file, "the envelope bytes");
        // main() runs the whole upload on this thread. envelopeFilePaths drops a file once it is
        // delivered, so the list and the disk are checked against the same row value.
        PAWorker worker({file});
        worker.main();
        EXPECT_EQ(hosts.sent().size(), c.exchanges) << c.what;
        EXPECT_EQ(!std::filesystem::exists(file), c.deleted) << c.what;
        EXPECT_EQ(worker.envelopeFilePaths.empty(), c.deleted) << c.what;
        EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), c.succeeded) << c.what;
        EXPECT_EQ(defaults->integerForKey("plFailedRequests"), c.failed) << c.what;
        // Whatever the outcome, the shared job must no longer be marked running when the worker
        // returns.
        EXPECT_FALSE(PulseJob::shared().jobRunning) << c.what;
        // Every row reuses the file name for time 1000, so it is removed here whether or not the
        // worker deleted it.
        std::filesystem::remove(file);
    }
    // Checked once after the loop because the log gathers the output of every row, including the
    // malformed-answer rows.
    EXPECT_TRUE(log.contains("is not a response record"));
}

// The body must equal the file's bytes exactly, including the embedded NUL kept by the explicit
// length of 15. The SDK header is built from the environment strings and the MD5 of the app key.
TEST_F(PulseWorker, TheRequestCarriesTheFileAndTheSdkHeaders) {
    hosts.script(kMain, {ScriptedHosts::accepted()});
    PulseApp::shared().setAppid("test-key");
    const auto file = PAEnvelopeFiles::fileForTime(1000);
    writeEnvelope(file, std::string("binary\0envelope", 15));
    // Moving the fixture clock gives a known now(). The UTC header must be that time in whole
    // milliseconds, and lastPostInterval must equal it.
    advance(42);
    PAWorker worker({file});
    worker.main();
    ASSERT_EQ(hosts.sent().size(), 1u);
    const ScriptedHosts::Sent sent = hosts.sent()[0];
    EXPECT_EQ(sent.url, "http://main.test/app_logs");
    EXPECT_EQ(sent.body, std::string("binary\0envelope", 15));
    EXPECT_EQ(sent.header("Msg-Type"), "envelope");
    EXPECT_EQ(sent.header("Content-Type"), "envelope");
    EXPECT_EQ(sent.header("X-Pulse-UTC"),
              std::to_string(static_cast<long long>(platform::Clock::now() * 1000)));
    EXPECT_EQ(sent.header("X-Pulse-Sdk"),
              platform::format("%@/3.6.5 %@/1.0 %@/%@ %@", PAEnvironment::sdkTypeString(),
                               PAUtil::urlEncode(PAEnvironment::appDisplayNameString()),
                               PAEnvironment::deviceModelString(), PAEnvironment::osVersionString(),
                               PAUtil::md5("test-key")));
    // Every attempt is the last attempt, whatever its outcome.
    EXPECT_EQ(defaults->doubleForKey("lastPostInterval"), platform::Clock::now());
    // Only the presence of a stored date text is checked, not its form.
    EXPECT_FALSE(defaults->stringForKey("lastPostDate").empty());
}

// With plDefcon set to 1 and the shared PulseJob passed in, one failed main attempt ends the run.
// The backup is never asked, and all three waiting files are dropped, so the folder ends up empty.
TEST_F(PulseWorker, ThrottledServiceDropsWhatWaitsAfterAFailedTry) {
    hosts.script(kMain, {ScriptedHosts::down()});
    hosts.script(kBackup, {ScriptedHosts::accepted()});
    PulseConfig::setConfigure("1", "plDefcon");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(PAEnvelopeFiles::fileForTime(1000 + i));
        writeEnvelope(files.back(), "envelope number " + std::to_string(i));
    }
    PAWorker worker(files, &PulseJob::shared());  // the scheduler knows the throttle
    worker.main();
    EXPECT_EQ(hosts.urls(), (std::vector<std::string>{"http://main.test/app_logs"}));
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
}

// Listing the folder filters files. A 300 KiB body and a 10-byte body are deleted, an 11-byte one
// is kept, and one older than 1209601 seconds (fourteen days and one second) is deleted. A hidden
// file and one not named like an envelope stay on disk and are not listed.
TEST_F(PulseWorker, FilesTooLargeOldOrSmallAreDroppedAndTenNewestAreSentOldestFirst) {
    hosts.script(kMain, {ScriptedHosts::accepted()});
    const auto large = oldEnvelope(60, std::string(300 * 1024, 'x'), 0);
    const auto tiny = oldEnvelope(60, std::string(10, 'x'), 1);
    const auto small = oldEnvelope(60, std::string(11, 'x'), 2);
    const auto stale = oldEnvelope(1209601, "fifteen days old");
    const auto hidden = PAEnvelopeFiles::folder() / ".5_envelope.log";
    writeEnvelope(hidden, "hidden, not ours");
    const auto other = PAEnvelopeFiles::folder() / "notes.txt";
    writeEnvelope(other, "not an envelope");
    EXPECT_EQ(waiting(), (std::vector<std::string>{small.filename().string()}));
    EXPECT_FALSE(std::filesystem::exists(large));
    EXPECT_FALSE(std::filesystem::exists(tiny));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(hidden));
    EXPECT_TRUE(std::filesystem::exists(other));
    // Removed so that this part starts with exactly the twelve envelopes written below.
    std::filesystem::remove(small);

    // Twelve waiting, a minute apart: the two oldest go unsent.
    for (int i = 0; i < 12; ++i)
        oldEnvelope(60.0 * (12 - i), "waiting envelope " + std::to_string(i), i);
    // With twelve waiting, only the ten newest (numbers 2 to 11) are sent, oldest first. The two
    // oldest are deleted unsent, so the folder is empty afterwards.
    start(1);
    std::vector<std::string> bodies;
    for (const auto& s : hosts.sent()) bodies.push_back(s.body);
    std::vector<std::string> expected;
    for (int i = 2; i < 12; ++i) expected.push_back("waiting envelope " + std::to_string(i));
    EXPECT_EQ(bodies, expected);
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
    EXPECT_EQ(packed, 0);  // files were waiting: nothing new was packed
}

TEST_F(PulseWorker, BothHostsDownThenUpSendsEveryFileOnceInOrder) {
    hosts.script(kMain, {ScriptedHosts::down()});
    hosts.script(kBackup, {ScriptedHosts::thrift(503, ScriptedHosts::response(0))});
    for (int i = 0; i < 3; ++i)
        oldEnvelope(60.0 * (3 - i), "kept envelope " + std::to_string(i), i);
    // The backup's 503 counts as a failure even with a response record in its body, so the first
    // file is kept and the rest are not tried.
    start(6);
    // The first file was tried on both hosts; the run stopped there.
    EXPECT_EQ(hosts.urls(), (std::vector<std::string>{"http://main.test/app_logs",
                                                      "http://backup.test/app_logs"}));
    EXPECT_EQ(waiting().size(), 3u);
    EXPECT_FALSE(PulseJob::shared().jobRunning);

    // Within the interval since that attempt nothing is tried; after it, everything goes.
    hosts.clear();
    hosts.script(kMain, {ScriptedHosts::accepted()});
    // 60 seconds after the failed attempt is still inside the retry interval, so nothing is sent.
    // After 31 more (91 in all), the interval has passed.
    advance(60);
    record();
    EXPECT_TRUE(hosts.sent().empty());
    advance(31);
    record();
    std::vector<std::string> bodies;
    for (const auto& s : hosts.sent()) bodies.push_back(s.body);
    EXPECT_EQ(bodies,
              (std::vector<std::string>{"kept envelope 0", "kept envelope 1", "kept envelope 2"}));
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());

    // The records of this session go in an envelope of their own on the next trigger.
    hosts.clear();
    // Another 91 seconds clears the interval since the last attempt. With no file waiting, the
    // trigger packs a new envelope, whose body carries the fixture's packed count.
    advance(91);
    record();
    ASSERT_EQ(hosts.sent().size(), 1u);
    EXPECT_EQ(hosts.sent()[0].body, "packed envelope " + std::to_string(packed));
}

// A collector host that redirects: following would repeat the upload as a GET without
// its body, whose accepted answer says nothing about the report. The redirect is no
// delivery: the file stays for the next run.
TEST_F(PulseWorker, ARedirectIsNoDeliveryAndKeepsTheFile) {
    // The POST handler only redirects, while the GET handler would answer with an accepted record.
    // A client that followed the redirect would therefore show up in the redirected counter.
    httplib::Server server;
    std::atomic<int> posts{0}, redirected{0};
    server.Post("/app_logs", [&](const httplib::Request&, httplib::Response& res) {
        ++posts;
        res.set_redirect("/elsewhere", 302);
    });
    server.Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
        ++redirected;
        const auto body = ScriptedHosts::response(1);
        res.set_content(std::string(body.begin(), body.end()), "application/thrift");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    PAHttp::setSender({});  // the platform's client, for real
    PulseConfig::setCollectorURL("http://127.0.0.1:" + std::to_string(port));
    // With an empty backup URL only the main collector is tried, so one failed request is the
    // whole run.
    PulseConfig::setBackupCollectorURL("");

    const auto file = PAEnvelopeFiles::fileForTime(1000);
    writeEnvelope(file, "the envelope bytes");
    PAWorker worker({file});
    worker.main();
    // Stopping the server and joining its thread before the checks ensures the handlers are done
    // when the counters are read.
    server.stop();
    serving.join();
    EXPECT_EQ(posts, 1);
    // No GET reached /elsewhere, so the 302 was not followed. The attempt is counted as one
    // failure, and the file stays on disk and in the worker's list.
    EXPECT_EQ(redirected, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(worker.envelopeFilePaths.size(), 1u);
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 0);
}
