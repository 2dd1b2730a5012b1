/*
 * Drives PulseJob's upload decisions under a transport fixture that fakes the clock, the network,
 * the collector hosts and the service's imprint. The table tests set the stored policy and the
 * time since the last attempt, then call shouldCommitJob, defconPass and calculateLatency
 * directly. The scenario tests record events and advance the clock, then check what the scripted
 * hosts actually receive. scriptDraws replaces the shared random source, so it has to be called
 * before each call that depends on a draw.
 */
#include <climits>

#include "PulseTransportFixture.h"

using platform::Json;
using PulseJobTest = PulseTransportFixture;

namespace {

// Draws handed out in order by the random source.
void scriptDraws(std::vector<std::uint32_t> draws) {
    // The queue sits behind a shared_ptr so that the copied lambda keeps it alive after this
    // function returns; once the scripted draws run out, every further draw is 0.
    auto queue = std::make_shared<std::deque<std::uint32_t>>(draws.begin(), draws.end());
    platform::Random::setSource([queue] {
        if (queue->empty()) return 0u;
        const std::uint32_t d = queue->front();
        queue->pop_front();
        return d;
    });
}

}  // namespace

TEST_F(PulseJobTest, PoliciesCommitByTriggerAndTimeSinceTheLastAttempt) {
    struct Case {
        int policy;
        double elapsed;  // -1: never posted
        int trigger;
        bool background, backgroundWork;
        bool commits;
    };
    // Each pair of rows sits on either side of a threshold: policy 6 commits at 100 s but not at
    // 80 s, and policy 0 at 16 s but not at 15 s. Policy 8 in the foreground commits above 129600
    // s, and above 10800 s when background work is off. Policy 6 also commits when nothing was
    // ever posted.
    const Case cases[] = {
        {1, 50, 0, false, true, true},  // at a session's begin only
        {1, 50, 1, false, true, false},
        {1, -1, 1, false, true, false},
        {6, 100, 1, false, true, true},  // a 90 s interval
        {6, 80, 1, false, true, false},
        {6, -1, 1, false, true, true},
        {0, 16, 1, false, true, true},  // real time, under the integrated test
        {0, 15, 1, false, true, false},
        {8, 129600, 1, false, true, false},  // 36 hours in the foreground
        {8, 129601, 1, false, true, true},
        {8, 60, 1, true, true, true},  // leaving the foreground
        {8, 60, 1, true, false, false},
        {8, 10801, 1, false, false, true},  // 3 hours without background work
        {8, 10800, 1, false, false, false},
    };
    PulseSession& session = PulseSession::shared();
    for (const Case& c : cases) {
        setPolicy(c.policy);
        imprint.clear();
        // The imprint is cleared for every case so that integrated_test is present only for the
        // policy 0 rows.
        if (c.policy == 0) imprint["integrated_test"] = 1;
        if (c.elapsed < 0)
            PulseConfig::removeConfigureWithKey("lastPostInterval");
        else
            lastPostAgo(c.elapsed);
        session.appInBackGround = c.background;
        PulseApp::shared().setBackgroundTaskEnabled(c.backgroundWork);
        EXPECT_EQ(PulseJob::shouldCommitJob(c.trigger), c.commits)
            << "policy " << c.policy << " after " << c.elapsed << " s, trigger " << c.trigger;
    }
    // The shared session and app flags are put back so the gating checks below start in the
    // foreground with background work enabled.
    session.appInBackGround = false;
    PulseApp::shared().setBackgroundTaskEnabled(true);

    // Nothing commits while a delayed upload waits, while terminating, or offline.
    setPolicy(1);
    // This assertion shows that policy 1 with trigger 0 commits on its own, so each false result
    // below comes from the one flag set just before it.
    ASSERT_TRUE(PulseJob::shouldCommitJob(0));
    PulseJob::shared().bLatencyJob = true;
    EXPECT_FALSE(PulseJob::shouldCommitJob(0));
    PulseJob::shared().bLatencyJob = false;
    session.appBeKilling = true;
    EXPECT_FALSE(PulseJob::shouldCommitJob(0));
    session.appBeKilling = false;
    network->change(platform::NetworkLink::None);
    EXPECT_FALSE(PulseJob::shouldCommitJob(0));
}

TEST_F(PulseJobTest, ThrottleLevelsSpaceUploadsOut) {
    struct Case {
        const char* stored;  // "plDefcon"
        double elapsed;
        bool passes;
    };
    // Levels 1, 2 and 3 wait 14400, 28800 and 86400 s (4, 8 and 24 hours) since the last attempt
    // and pass at exactly that age. Level 0, a missing last attempt and level 7 pass at once.
    // defcon takes the stored text's integer value, including 7.
    for (Case c : {Case{"0", 10, true}, Case{"1", 14399, false}, Case{"1", 14400, true},
                   Case{"2", 28799, false}, Case{"2", 28800, true}, Case{"3", 86399, false},
                   Case{"3", 86400, true}, Case{"3", -1, true}, Case{"7", 10, true}}) {
        PulseConfig::setConfigure(c.stored, "plDefcon");
        if (c.elapsed < 0)
            PulseConfig::removeConfigureWithKey("lastPostInterval");
        else
            lastPostAgo(c.elapsed);
        EXPECT_EQ(PulseJob::defconPass(), c.passes) << c.stored << " after " << c.elapsed;
        EXPECT_EQ(PulseJob::shared().defcon, std::atoi(c.stored));
    }
}

TEST_F(PulseJobTest, LatencyDraws) {
    PulseJob& job = PulseJob::shared();
    auto setSignature = [](std::uint8_t four, std::uint8_t five) {
        platform::Bytes signature(32, 0);
        signature[4] = four;
        signature[5] = five;
        PulseConfig::setData(signature, "plSignature");
        PulseEnvelope::sharedInstance().resetForTesting();
    };
    // The seed comes from bytes 4 and 5 of the stored signature; resetForTesting makes the
    // envelope read the new signature.
    EXPECT_EQ(job.latencySeed(), 0);  // no envelope yet
    setSignature(0xab, 0xcd);
    EXPECT_EQ(job.latencySeed(), 0xbc);  // "abcd": the middle digits, bit 7 set
    setSignature(0x01, 0x02);
    EXPECT_EQ(job.latencySeed(), 0x90);  // "0102" -> 0x10 | 0x80

    struct Case {
        const char* what;
        std::optional<Json> latent;  // the served bound
        std::vector<std::uint32_t> draws;
        std::int32_t latency;
    };
    // A first draw of 0 picks the rare path; otherwise the second draw is taken modulo the bound.
    // For example, 17 % 10 = 7, and 3599 % 1800 = 1799 once the -1 bound, read unsigned, is capped
    // at 1800. A result of 200 falls in the 128 to 255 band and comes out as 127. In the last row
    // the seed is still 0x90 = 144, so the rare draw spans 128 to 144, which is 17 values.
    const Case cases[] = {
        {"the app's bound, 10 when unset", std::nullopt, {5, 17}, 7},
        {"the served bound", Json("300"), {5, 100}, 100},
        {"128 to 255 is left to the rare draw", Json("300"), {5, 200}, 127},
        {"a served bound over 1800 is 1800", Json("5000"), {5, 1799}, 1799},
        {"a negative bound reads unsigned", Json(-1), {5, 1800 + 1799}, 1799},
        {"a bound of 0", Json("0"), {5, 99}, 0},
        {"the rare draw up to the seed", std::nullopt, {0, 16}, 144},  // 128 + 16 % 17
    };
    // latency_sdk is zeroed so the final check shows that the unset case stored the app's default
    // bound.
    job.latency_sdk = 0;
    for (const Case& c : cases) {
        imprint.clear();
        if (c.latent) imprint["latent"] = *c.latent;
        scriptDraws(c.draws);
        EXPECT_EQ(job.calculateLatency(), c.latency) << c.what;
        EXPECT_EQ(job.latency, c.latency) << c.what;
    }
    EXPECT_EQ(job.latency_sdk, 10);

    // Before the first envelope there is no signature: the rare draw stays in 128-255.
    PulseConfig::removeConfigureWithKey("plSignature");
    PulseEnvelope::sharedInstance().resetForTesting();
    // The draws cover 0, the band edges and both ends of the 32-bit range, so neither wraparound
    // nor the missing seed may push the result out of the band.
    for (std::uint32_t draw : {0u, 1u, 127u, 128u, 4000000000u, UINT32_MAX}) {
        scriptDraws({0, draw});
        const std::int32_t latency = job.calculateLatency();
        EXPECT_GE(latency, 128) << draw;
        EXPECT_LE(latency, 255) << draw;
    }
    scriptDraws({7});
    // A draw of 7 giving INT_MIN + 7 shows that the span of all 2^32 values is handled without int
    // overflow.
    EXPECT_EQ(PulseJob::randomNumFrom(INT_MIN, INT_MAX), INT_MIN + 7);  // the whole range
}

TEST_F(PulseJobTest, LongSilenceDelaysTheUploadByTheDrawnLatency) {
    hosts.script(kMain, {ScriptedHosts::accepted()});
    start(6);
    ASSERT_EQ(hosts.sent().size(), 1u);  // the activation record goes at once
    hosts.clear();

    // 15 days after the last attempt: packed now, sent after the drawn delay.
    lastPostAgo(1296000);
    scriptDraws({5, 7});  // not the rare draw; 7 s of the default bound 10
    record();
    EXPECT_TRUE(PulseJob::shared().bLatencyJob);
    EXPECT_EQ(latencyWhenPacked.back(), 7);
    // The drawn 7 s moves into the waiting job: latency reads 0 again after packing, while
    // bLatencyJob holds back any other upload.
    EXPECT_EQ(PulseJob::shared().latency, 0);
    EXPECT_EQ(waiting().size(), 1u);
    record("ignored while the delayed upload waits");
    EXPECT_TRUE(hosts.sent().empty());
    // Nothing has gone after 6 s; the seventh second sends the one waiting envelope, which clears
    // bLatencyJob.
    advance(6);
    waitForUploads();
    EXPECT_TRUE(hosts.sent().empty());
    advance(1);
    waitForUploads();
    EXPECT_EQ(hosts.sent().size(), 1u);
    EXPECT_FALSE(PulseJob::shared().bLatencyJob);

    // 36 hours: the envelope is marked latent with latency 0 and goes at once.
    engine().events.clear();
    hosts.clear();
    // 129601 s is one second past 36 hours, the same threshold as policy 8's foreground rule.
    lastPostAgo(129601);
    record();
    EXPECT_TRUE(disguisedWhenPacked.back());
    EXPECT_EQ(latencyWhenPacked.back(), 0);
    EXPECT_FALSE(PulseJob::shared().bDisguisedLatency);
    EXPECT_EQ(hosts.sent().size(), 1u);

    // The service may lower the threshold to 48 hours or more; less is ignored.
    hosts.clear();
    // latent_hours is given as text, and 172800 s is exactly 48 hours, which here starts a delayed
    // upload instead of sending.
    imprint["latent_hours"] = "48";
    lastPostAgo(172800);
    record();
    EXPECT_TRUE(PulseJob::shared().bLatencyJob);
    EXPECT_TRUE(hosts.sent().empty());
    // The delayed job and its waiting file are cleared so the next record is judged afresh; with
    // 47 ignored, the same 48 hours only marks the envelope latent.
    PulseJob::shared().resetForTesting();
    for (const auto& file : PAEnvelopeFiles::list()) std::filesystem::remove(file);
    imprint["latent_hours"] = "47";
    lastPostAgo(172800);
    record();
    EXPECT_FALSE(PulseJob::shared().bLatencyJob);
    EXPECT_TRUE(disguisedWhenPacked.back());
}

TEST_F(PulseJobTest, LaunchPolicyUploadsAtSessionBeginOnly) {
    hosts.script(kMain, {ScriptedHosts::accepted()});
    start(1);
    // Policy 1 sends the activation record to the main host's app_logs path at start, and
    // recording alone sends nothing more until resign and activate begin a new session.
    EXPECT_EQ(hosts.urls(), (std::vector<std::string>{"http://main.test/app_logs"}));
    record();
    record();
    EXPECT_EQ(hosts.sent().size(), 1u);
    resign();
    activate();
    waitForUploads();
    EXPECT_EQ(hosts.sent().size(), 2u);
    EXPECT_FALSE(PulseJob::shared().jobRunning);
}

TEST_F(PulseJobTest, BackgroundPolicyUploadsWhenLeavingTheForeground) {
    hosts.script(kMain, {ScriptedHosts::accepted()});
    start(8);
    // Later, 3600 s in the foreground is under policy 8's 36-hour limit, so only leaving the
    // foreground sends the second upload.
    ASSERT_EQ(hosts.sent().size(), 1u);  // never posted before
    advance(3600);
    record();
    EXPECT_EQ(hosts.sent().size(), 1u);
    resign();
    waitForUploads();
    EXPECT_EQ(hosts.sent().size(), 2u);
}

TEST_F(PulseJobTest, WithoutACollectorNothingIsSentAndOneLineSaysSo) {
    PulseConfig::setCollectorURL("");
    // The envelope written before start stays waiting and nothing is packed, while the missing
    // collector is logged once across all three attempts.
    writeEnvelope(PAEnvelopeFiles::fileForTime(1), "an envelope from before");
    start(6);
    for (int i = 0; i < 3; ++i) {
        advance(100);
        record();
    }
    EXPECT_TRUE(hosts.sent().empty());
    EXPECT_EQ(log.count("no collector is set"), 1u);
    EXPECT_EQ(waiting().size(), 1u);
    EXPECT_EQ(packed, 0);
    EXPECT_EQ(engine().events.size(), 3u);  // the records wait in the engine
}
