/*
 * Tests the analytics engine through the public Pulse calls and the fixture's clock, loop and
 * restart helpers. They cover sessions and their lengths, events before a start, page views, timed
 * and counted events, argument checks, the 5000-event quota, cache file paths, termination, the
 * cache across restarts and when damaged, locations, version-bound errors, and sign-in splitting a
 * session. They also check packing into envelope files. A typical test moves the fixture's `now`,
 * calls resign/activate or restartProcess, then inspects the engine's record vectors or the
 * envelope files read back through PulseEnvelopeReader.
 */
#include <limits>

#include "PulseFixture.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/crash/PAUncaughtExceptionHandler.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/envelope/PulseEnvelopeReader.h"

using platform::Json;

namespace {

// Ids in the engine's order, so one vector comparison checks both which events were recorded and
// their order.
std::vector<std::string> eventIds(const PulseInternal& e) {
    std::vector<std::string> ids;
    for (const auto& ev : e.events) ids.push_back(ev->event_id);
    return ids;
}

// The sessions of every envelope file, oldest file first.
std::vector<PTSession> packedSessions() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overload makes a missing envelope folder yield no sessions instead of
    // throwing; only names ending in "_envelope.log" are read, so other files in the folder are
    // skipped.
    for (const auto& e : std::filesystem::directory_iterator(PAEnvelopeFiles::folderPath(), ec)) {
        if (e.path().filename().string().ends_with("_envelope.log")) files.push_back(e.path());
    }
    // Directory iteration order is unspecified; sorting by path gives a fixed order, and tests
    // that index sessions[1] rely on it.
    std::sort(files.begin(), files.end());
    std::vector<PTSession> sessions;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const platform::Bytes bytes(std::istreambuf_iterator<char>(in), {});
        const auto read = PulseEnvelopeReader::read(bytes);
        // A failed read fails the test but the loop goes on, so the other files still count; an
        // entry without sessions adds nothing.
        EXPECT_TRUE(read.ok()) << read.reason;
        if (read.entry && read.entry->sessions())
            sessions.insert(sessions.end(), read.entry->sessions()->begin(),
                            read.entry->sessions()->end());
    }
    return sessions;
}

}  // namespace

using PulseEngine = PulseFixture;

TEST_F(PulseEngine, SessionsFollowTheAppAndKeepTheirLength) {
    startAndDrain();
    ASSERT_EQ(PulseSession::shared().sessionStatus, 1);
    const std::string first = engine().sessionID();
    struct Case {
        double seconds;
        double recorded;
    };
    // A session over two hours is recorded as one hour; exactly two hours stays.
    for (Case c : {Case{30, 30}, Case{7300, 3600}, Case{7200, 7200}}) {
        // Cases traced: 30 s is kept as 30; 7300 s is over two hours (7200 s), so it is recorded
        // as 3600; 7200 s is not over and stays 7200.
        now += c.seconds;
        resign();
        EXPECT_EQ(PulseSession::shared().sessionStatus, 2);
        EXPECT_TRUE(engine().terminates.empty());  // written to the cache and emptied
        activate();
        // Activating reads the closed session back from the cache, so terminates gains one record
        // per round and back() is the newest.
        ASSERT_FALSE(engine().terminates.empty()) << c.seconds;
        EXPECT_EQ(engine().terminates.back()->duration, c.recorded);
    }
    EXPECT_EQ(engine().terminates.size(), 3u);
    EXPECT_NE(engine().sessionID(), first);  // every return to the foreground is a new session
    // The cache keeps the order, so the first record is still the first session's.
    EXPECT_EQ(engine().terminates.front()->session_id, first);
}

TEST_F(PulseEngine, EventsBeforeStartWaitForTheFirstSession) {
    Pulse::event("early");
    Pulse::event("early", "with-label");
    drain();
    EXPECT_TRUE(engine().events.empty());
    // Before a start, calls are held in tmpContainer, one entry per call; the start moves them
    // into events in order, labels included.
    EXPECT_EQ(engine().tmpContainer.size(), 2u);
    startAndDrain();
    EXPECT_TRUE(engine().tmpContainer.empty());
    EXPECT_EQ(eventIds(engine()), (std::vector<std::string>{"early", "early"}));
    EXPECT_EQ(engine().events[1]->label, "with-label");
}

TEST_F(PulseEngine, PageViewsMeasureWholeSecondsAndJoinTheSession) {
    startAndDrain();
    Pulse::beginLogPageView("home");
    drain();
    // 5.7 s is recorded as 5: whole seconds, the fraction dropped.
    now += 5.7;
    Pulse::endLogPageView("home");
    // An end with no begin and a logged view of 0 seconds add nothing, which is why pageItems ends
    // with exactly two entries.
    Pulse::endLogPageView("never-begun");
    Pulse::logPageView("known", 12);
    Pulse::logPageView("zero", 0);
    Pulse::beginLogPageView("list");
    drain();
    now += 0.2;
    Pulse::endLogPageView("list");  // open under a second: not recorded
    drain();
    EXPECT_EQ(engine().pageItems,
              (Json::array({Json::array({"home", 5}), Json::array({"known", 12})})));
    // pageItemsHash holds pages that are still open; both begun pages were ended, so it is empty.
    EXPECT_TRUE(engine().pageItemsHash.empty());
    // Resigning moves pageItems into the session record, which is why the record has two views and
    // pageItems is empty afterwards.
    resign();
    activate();
    ASSERT_EQ(engine().terminates.size(), 1u);
    EXPECT_EQ(engine().terminates[0]->pageViews.size(), 2u);
    EXPECT_TRUE(engine().pageItems.empty());
}

TEST_F(PulseEngine, TimedEventsMatchTheLatestBeginAndDropVeryLongOnes) {
    startAndDrain();
    Pulse::beginEvent("load");
    drain();
    now += 1.5;
    Pulse::endEvent("load");
    Pulse::endEvent("load");  // no begin left: nothing
    drain();
    ASSERT_EQ(engine().events.size(), 1u);
    // Durations are milliseconds: 1.5 s gives 1500.
    EXPECT_EQ(engine().events[0]->du, 1500);

    Pulse::beginEvent("step", "a");
    drain();
    now += 10;
    // A second begin for the same id and label does not replace the first; both stay open and an
    // end takes the latest, which is why the first one is still open at the third block.
    Pulse::beginEvent("step", "a");
    drain();
    now += 1;
    Pulse::endEvent("step", "a");  // closes the second begin
    drain();
    ASSERT_EQ(engine().events.size(), 2u);
    EXPECT_EQ(engine().events[1]->du, 1000);
    EXPECT_EQ(engine().events[1]->label, "a");

    Pulse::beginEventPrimarykeyAttributes("buy", "order-1", Json{{"item", "book"}});
    Pulse::beginEvent("stuck");
    drain();
    now += 7200;
    Pulse::endEventPrimarykey("buy", "order-1");
    Pulse::endEvent("stuck");
    Pulse::endEvent("step", "a");  // the first begin of "step" is 7211 s old
    drain();
    // Exactly 7200 s is already too long for a timed event: none of the three ends adds a record,
    // and every begin table is emptied.
    EXPECT_EQ(engine().events.size(), 2u);
    EXPECT_TRUE(engine().ekv.empty());
    EXPECT_TRUE(engine().eventBeginTimes.empty());
    EXPECT_TRUE(engine().ekvBeginTimes.empty());

    Pulse::beginEventPrimarykeyAttributes("buy", "order-2", Json{{"item", "pen"}});
    drain();
    now += 2;
    Pulse::endEventPrimarykey("buy", "order-2");
    drain();
    ASSERT_EQ(engine().ekv.size(), 1u);
    // 2 s gives 2000 ms, and the attributes given at the begin are what is recorded.
    EXPECT_EQ(engine().ekv[0]->du, 2000);
    EXPECT_EQ(engine().ekv[0]->values, (Json{{"item", "pen"}}));
}

TEST_F(PulseEngine, CountedEventsAndTheirArgumentChecks) {
    startAndDrain();
    Pulse::eventAcc("acc", 7);
    // Durations: 0 is refused, 7200000 ms is refused and 7199999 ms is kept, so "d" appears once
    // with the shorter duration.
    Pulse::eventLabelDurations("d", "x", 0);
    Pulse::eventLabelDurations("d", "x", 7200000);
    Pulse::eventLabelDurations("d", "x", 7199999);
    Pulse::eventDurations("long", 7200000);  // dropped by the engine's rule
    // A blank id and a 129-byte id are refused, while 128 bytes is kept; invalid UTF-8 bytes in id
    // and label come out as EF BF BD, the UTF-8 form of U+FFFD.
    Pulse::event("   ");
    Pulse::event(std::string(129, 'e'));
    Pulse::event(std::string(128, 'e'));
    Pulse::event(
        "bad\xff"
        "id",
        "bad\xc3");
    drain();
    EXPECT_EQ(eventIds(engine()),
              (std::vector<std::string>{"acc", "d", std::string(128, 'e'), "bad\xEF\xBF\xBDid"}));
    EXPECT_EQ(engine().events[0]->acc, 7);
    EXPECT_EQ(engine().events[1]->du, 7199999);
    EXPECT_EQ(engine().events[3]->label, "bad\xEF\xBF\xBD");
    // Only the 129-byte id writes this line; the other refusals above do not.
    EXPECT_EQ(log.count("max bytes length > 128"), 1u);
}

TEST_F(PulseEngine, AttributeEventsAreCleanedAndReservedKeysRefused) {
    startAndDrain();
    // A reserved key (id, ts or du) refuses the whole call with the logged error, so "reserved" is
    // not among the three ekv records.
    Pulse::eventAttributes("reserved", Json{{"ts", "1"}});
    EXPECT_TRUE(log.contains("PLOG: (ERROR) 关键字id, ts, du是SDK保留字段，不能作为key使用。"));
    Json many = Json::object();
    for (int i = 0; i < 12; ++i) many["k" + std::to_string(i)] = "v";
    Pulse::eventAttributesCounter("many", many, 5);
    Pulse::eventAttributes("mixed", Json{{"n", 3}, {"s", "text"}});
    const std::string longKey = std::string(127, 'k') + "\xc3\xa9";  // a 2-byte character at 127
    Pulse::eventAttributes("cut", Json{{longKey, std::string(300, 'v')}});
    drain();
    ASSERT_EQ(engine().ekv.size(), 3u);
    const Json& counted = engine().ekv[0]->values;
    // Of the 12 keys, 10 stay, k10 among those dropped, and the counter is added as the string "5"
    // under __ct__, giving 11.
    EXPECT_EQ(counted.size(), 11u);
    EXPECT_EQ(counted["__ct__"], "5");
    EXPECT_FALSE(counted.contains("k10"));
    // The numeric value is dropped with the logged line, and the string value is kept.
    EXPECT_EQ(engine().ekv[1]->values, (Json{{"s", "text"}}));
    EXPECT_TRUE(log.contains("Event's keys and values must be string"));
    const Json& cut = engine().ekv[2]->values;
    // Cutting the key at 128 bytes would split the 2-byte character, so the key is cut before it
    // to 127 bytes; the 300-byte value is cut to 256.
    EXPECT_EQ(cut.begin().key(), std::string(127, 'k'));
    EXPECT_EQ(cut.begin().value().get<std::string>().size(), 256u);
}

// The limit holds across launches (a restart does not renew the quota), and its warning
// is written whatever the log switch says, once per window and process.
TEST_F(PulseEngine, AtMost5000EventsInEightHours) {
    const std::string warning = "PLOG: WARNING event max count 5000 per 8 hours.";
    startAndDrain();
    ASSERT_FALSE(PulseApp::shared().logEnabled());
    // The window's count is kept in the user defaults; starting at 4998 lets two more events in
    // (to 5000) and refuses the rest.
    defaults->setObject("plPeriodEvtCount", 4998);
    Pulse::event("a");
    Pulse::event("b");
    Pulse::event("refused");
    Pulse::event("refused too");
    drain();
    EXPECT_EQ(engine().events.size(), 2u);
    // Two refusals in one process give a single warning, even with logging off.
    EXPECT_EQ(log.count(warning), 1u);

    // The next launch within the window: still refused, and said again.
    now += 60;
    resign();
    // The count is stored, so a new process in the same window still refuses; the warning is new
    // to this process and appears again.
    restartProcess();
    startAndDrain();
    Pulse::event("refused after a restart");
    Pulse::event("and again");
    drain();
    EXPECT_EQ(engine().events.size(), 2u);  // the two of the first launch, from the cache
    EXPECT_EQ(log.count(warning), 2u);

    // 28801 s is one second past eight hours (28800 s), so the next event opens a new window; the
    // stored count reads 0 afterwards.
    now += 28801;
    Pulse::event("new-window");
    drain();
    EXPECT_EQ(engine().events.size(), 3u);
    EXPECT_EQ(defaults->integerForKey("plPeriodEvtCount"), 0);

    // A window that starts in the future (the clock was set back) is over.
    defaults->setObject("plSeparatedTime", now + 86400);
    defaults->setObject("plPeriodEvtCount", 5000);
    Pulse::event("after the clock went back");
    drain();
    EXPECT_EQ(engine().events.size(), 4u);
    EXPECT_EQ(defaults->doubleForKey("plSeparatedTime"), now);
    EXPECT_EQ(log.count(warning), 2u);
}

// Files named after the bundle identifier stay in the caches folder, whatever it holds.
TEST_F(PulseEngine, TheBundleIdentifierNeverLeadsOutOfTheCachesFolder) {
    // Identifiers with parent steps, slashes or an absolute path must each yield files directly in
    // the caches folder, both as built and after normalizing.
    for (const char* id : {"../escaped", "../../../../../escaped-deep", "a/b", "..", "/abs"}) {
        SCOPED_TRACE(id);
        std::ofstream(root / "app" / "Info.json")
            << Json{{"CFBundleIdentifier", id}, {"CFBundleVersion", "1.0"}}.dump();
        // Reconfiguring makes the folders and identifier come from the Info.json just written.
        platform::AppFolders::configure(root / "app", root / "home");
        const auto caches = platform::AppFolders::cachesPath();
        for (const auto& file :
             {engine().cacheFilePath(), PAUncaughtExceptionHandler::crashFilePath()}) {
            EXPECT_EQ(file.parent_path(), caches) << file;
            EXPECT_EQ(file.lexically_normal().parent_path(), caches) << file;
        }
    }
    // The identifier is still "/abs" here; recording and resigning must still write the cache
    // file.
    startAndDrain();
    Pulse::event("kept");
    drain();
    resign();
    EXPECT_TRUE(std::filesystem::exists(engine().cacheFilePath()));
}

// There is no time after termination: whichever way the app ends, what it recorded and
// its last session reach the cache file before terminate returns, without the main loop
// running again, and the session is recorded once.
TEST_F(PulseEngine, TerminationWritesTheLastSessionAndEveryRecord) {
    struct Case {
        const char* what;
        bool resignFirst;        // resign active, then terminate, back to back
        bool eventInBackground;  // an event after resigning, waiting for a session
    };
    for (Case c : {Case{"terminate alone", false, false}, Case{"resign, terminate", true, false},
                   Case{"resign, event, terminate", true, true}}) {
        SCOPED_TRACE(c.what);
        startAndDrain();
        const std::string session = engine().sessionID();
        Pulse::event("drained");
        drain();
        Pulse::event("still queued");  // handed over, the loop has not run since
        now += 42;
        if (c.resignFirst) Pulse::appWillResignActive();
        if (c.eventInBackground) Pulse::event("in background");
        // No drain follows: the file must exist as soon as terminate returns.
        Pulse::appWillTerminate();
        ASSERT_TRUE(std::filesystem::exists(engine().cacheFilePath()));

        restartProcess();
        startAndDrain();
        std::vector<std::string> expected{"drained", "still queued"};
        if (c.eventInBackground) expected.push_back("in background");
        EXPECT_EQ(eventIds(engine()), expected);
        ASSERT_EQ(engine().terminates.size(), 1u);
        EXPECT_EQ(engine().terminates[0]->session_id, session);
        // One record of 42 s even when resigning came first, so the record written by resigning is
        // not written again by terminate.
        EXPECT_EQ(engine().terminates[0]->duration, 42);

        restartProcess();
        // Each case must start without the previous case's cache.
        engine().discardCacheFile();
    }
}

TEST_F(PulseEngine, TheCacheKeepsEveryRecordAcrossARestart) {
    startAndDrain();
    // A zero latitude is refused, so the later call is the location kept.
    Pulse::setLatitude(0, 13.4);  // refused
    Pulse::setLatitude(52.5, 13.4);
    Pulse::event("e", "l", 3);
    Pulse::eventAttributes("kv", Json{{"a", "b"}});
    Pulse::logPageView("p", 4);
    drain();
    now += 60;
    resign();
    EXPECT_TRUE(std::filesystem::exists(engine().cacheFilePath()));
    EXPECT_TRUE(std::filesystem::exists(engine().cacheFilePath().parent_path()));

    restartProcess();
    startAndDrain();
    ASSERT_EQ(engine().events.size(), 1u);
    EXPECT_EQ(engine().events[0]->label, "l");
    EXPECT_EQ(engine().events[0]->acc, 3);
    ASSERT_EQ(engine().ekv.size(), 1u);
    EXPECT_EQ(engine().ekv[0]->values, (Json{{"a", "b"}}));
    ASSERT_EQ(engine().terminates.size(), 1u);
    const auto& t = *engine().terminates[0];
    EXPECT_EQ(t.duration, 60);
    EXPECT_EQ(t.pageViews, Json::array({Json::array({"p", 4})}));
    EXPECT_EQ(t.latitude, 52.5);
    // gps_time is when the location was given, in ms: the fixture clock stood at 1'700'000'000 s,
    // giving 1'700'000'000'000.
    EXPECT_EQ(t.gps_time, static_cast<std::int64_t>(1'700'000'000.0 * 1000));
    // The location is consumed by the session's close; loading the cache does not restore it.
    EXPECT_EQ(PulseLocation::sharedInstance().fix().latitude, 0);
    // Loading leaves the file until the records are written again or reported.
    EXPECT_TRUE(std::filesystem::exists(engine().cacheFilePath()));
}

TEST_F(PulseEngine, ALocationJoinsTheNextSessionRecordOnly) {
    startAndDrain();
    platform::Location fix;
    fix.latitude = 48.85;
    fix.longitude = 2.35;
    fix.timestamp = 5;  // the fix's own time is not what is reported
    Pulse::setLocation(fix);
    now += 10;
    fix.latitude = 52.52;
    fix.longitude = 13.40;
    Pulse::setLocation(fix);  // a later location replaces the earlier one
    const double givenAt = now;
    now += 30;
    resign();
    EXPECT_EQ(PulseLocation::sharedInstance().fix().latitude, 0);  // used up by the close
    activate();
    now += 30;
    resign();
    activate();
    ASSERT_EQ(engine().terminates.size(), 2u);
    const PATerminate& first = *engine().terminates[0];
    EXPECT_TRUE(first.hasLocation());
    EXPECT_EQ(first.latitude, 52.52);
    EXPECT_EQ(first.longitude, 13.40);
    // Taken from the clock at the setLocation call, in ms, not from fix.timestamp.
    EXPECT_EQ(first.gps_time, static_cast<std::int64_t>(givenAt * 1000));
    EXPECT_FALSE(engine().terminates[1]->hasLocation());
}

// A zero, NaN or a coordinate off the globe is refused with the line; a NaN kept would
// have turned the cache file's session records unreadable.
TEST_F(PulseEngine, LocationsOffTheGlobeAreRefused) {
    // Logging on, so each refusal writes the line checked below.
    PulseApp::shared().setLogEnabled(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double latitude, longitude;
    };
    for (Case c : {Case{0, 13.4}, Case{52.5, 0}, Case{nan, 13.4}, Case{52.5, nan}, Case{90.5, 1},
                   Case{52.5, -180.5}, Case{inf, 1}}) {
        log.clear();
        Pulse::setLatitude(c.latitude, c.longitude);
        // gps_time still 0 means no location was stored.
        EXPECT_EQ(PulseLocation::sharedInstance().fix().gps_time, 0)
            << c.latitude << "," << c.longitude;
        EXPECT_TRUE(log.contains("PLOG: Latitude or longitude may be wrong."));
    }
    startAndDrain();
    // -90 and 180 lie on the bounds and are accepted: the ranges are inclusive.
    Pulse::setLatitude(-90, 180);  // the edges are on the globe
    now += 5;
    resign();
    restartProcess();
    startAndDrain();
    ASSERT_EQ(engine().terminates.size(), 1u);
    EXPECT_EQ(engine().terminates[0]->latitude, -90);
    EXPECT_EQ(engine().terminates[0]->longitude, 180);
}

TEST_F(PulseEngine, ADamagedCacheIsSetAsideAndABadEntryLosesOnlyItself) {
    const auto file = [&] { return PulseInternal::shared().cacheFilePath(); };
    // Three cases: truncated JSON, bytes that are not JSON, and an empty file.
    for (const char* text : {"{\"body\": {\"event\": [", "\x01garbage", ""}) {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
        restartProcess();
        startAndDrain();
        // Nothing was loaded from the damaged file.
        EXPECT_FALSE(engine().hasJob());
        if (*text) {
            // A non-empty damaged file is renamed with ".damaged"; the empty one leaves no such
            // file.
            EXPECT_TRUE(std::filesystem::exists(file().string() + ".damaged")) << text;
            std::filesystem::remove(file().string() + ".damaged");
        }
    }
    // A readable file in which the event section has a ts that is not a number: that section is
    // lost with the log line, while the ekv section is still loaded.
    std::ofstream(file()) << Json{{"body",
                                   {{"event", Json::array({{{"self.ts", "not a number"}}})},
                                    {"ekv", Json::array({{{"self.ts", 1.0},
                                                          {"self.type", "ekv"},
                                                          {"self.id", "kept"},
                                                          {"self.values", {{"a", "b"}}}}})}}}}
                                 .dump();
    restartProcess();
    startAndDrain();
    EXPECT_TRUE(engine().events.empty());
    ASSERT_EQ(engine().ekv.size(), 1u);
    EXPECT_EQ(engine().ekv[0]->id, "kept");
    EXPECT_TRUE(log.contains("cache entry \"event\" could not be read"));
}

TEST_F(PulseEngine, ErrorsComeBackOnlyForTheSameAppVersion) {
    struct Case {
        const char* stored;  // PLAppVersion, or null for none
        std::size_t loaded;
    };
    // Errors load only when PLAppVersion equals the running version exactly, "1.0" as the first
    // case shows; a trailing space or no stored value drops them.
    for (Case c : {Case{"1.0", 1}, Case{"1.0 ", 0}, Case{nullptr, 0}}) {
        const auto file = PulseInternal::shared().cacheFilePath();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << Json{{"body",
                                     {{"error", Json::array({{{"self.ts", 1.0},
                                                              {"self.type", "error"},
                                                              {"self.context", "boom"}}})}}}}
                                   .dump();
        restartProcess();
        // Set after the restart and before the start, so the start compares against this case's
        // value.
        defaults->removeObjectForKey("PLAppVersion");
        if (c.stored) defaults->setObject("PLAppVersion", c.stored);
        startAndDrain();
        EXPECT_EQ(engine().errors.size(), c.loaded) << (c.stored ? c.stored : "none");
        resign();
    }
}

// The closed session leaves in an envelope file of its own, packed at once.
TEST_F(PulseEngine, SignInSplitsTheRunningSession) {
    startAndDrain();
    const std::string first = engine().sessionID();
    now += 10;
    Pulse::profileSignInWithPUID("user-1", "");
    drain();
    // An empty provider is stored as "_adhoc".
    EXPECT_EQ(defaults->stringForKey("PLProfileProvider"), "_adhoc");
    // The closed session is packed straight into an envelope, so it is not left in terminates.
    EXPECT_TRUE(engine().terminates.empty());
    EXPECT_NE(engine().sessionID(), first);
    auto sessions = packedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id(), first);
    // Durations in the envelope are milliseconds: 10 s gives 10'000.
    EXPECT_EQ(sessions[0].duration(), 10'000);
    // Neither call packs a new session: the same PUID is ignored, and a 65-character PUID is
    // refused.
    Pulse::profileSignInWithPUID("user-1");  // the same account: nothing
    Pulse::profileSignInWithPUID(std::string(65, 'u'));
    drain();
    EXPECT_EQ(packedSessions().size(), 1u);
    now += 5;
    // Signing off closes the running 5 s session into a second envelope and removes the stored
    // PUID.
    Pulse::profileSignOff();
    drain();
    sessions = packedSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].duration(), 5'000);
    EXPECT_FALSE(defaults->objectForKey("PLProfilePUID"));
    EXPECT_FALSE(std::filesystem::exists(engine().cacheFilePath()));
}

// Packing reads in cache records that are not in memory, and only those: records written
// to the cache while in memory (a crash of the last run is saved at once) go out once.
TEST_F(PulseEngine, PackingSendsEachCachedRecordOnce) {
    startAndDrain();
    Pulse::event("kept");
    drain();
    // The record is both in the cache file and in memory; packing must send it once and delete the
    // file.
    engine().archiveCacheToFile();
    engine().generateEnvelopeFile();
    EXPECT_FALSE(engine().hasJob());
    EXPECT_FALSE(std::filesystem::exists(engine().cacheFilePath()));

    Pulse::event("cached");
    drain();
    resign();  // the session's records go to the cache file and leave memory
    ASSERT_TRUE(std::filesystem::exists(engine().cacheFilePath()));
    // "cached" is now only in the cache file, so this packing has to read it from there.
    engine().generateEnvelopeFile();

    std::vector<std::string> names;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(PAEnvelopeFiles::folderPath()))
        if (e.path().filename().string().ends_with("_envelope.log")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const auto read =
            PulseEnvelopeReader::read(platform::Bytes(std::istreambuf_iterator<char>(in), {}));
        ASSERT_TRUE(read.ok()) << read.reason;
        if (!read.entry->instant_msgs()) continue;
        for (const auto& m : *read.entry->instant_msgs())
            for (const auto& e : m.events().value_or(std::vector<PTEvent>{}))
                names.push_back(*e.name());
    }
    // Each name once, in file order.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "cached"}));
}

// Whatever comes after the end of a session (another resign, a crash, the termination, a
// sign-in) adds no second record for it, and a crash after resigning keeps what resigning
// wrote to the cache.
TEST_F(PulseEngine, ASessionEndsOnce) {
    struct Case {
        const char* what;
        bool resignFirst;
        void (*then)();
    };
    for (Case c : {Case{"crash while running", false, [] { engine().error("boom"); }},
                   Case{"resign, crash", true, [] { engine().error("boom"); }},
                   Case{"resign, resign", true, [] { Pulse::appWillResignActive(); }},
                   Case{"resign, terminate", true, [] { Pulse::appWillTerminate(); }},
                   Case{"resign, sign in", true, [] { Pulse::profileSignInWithPUID("u-1"); }}}) {
        SCOPED_TRACE(c.what);
        // The stored version must match the running one, or the crash's error would not come back
        // after the restart.
        defaults->setObject("PLAppVersion", "1.0");
        startAndDrain();
        // With crash reporting on, engine().error records a crash as it would be after a real
        // fault.
        PulseApp::shared().resetForTesting();  // crash reporting on, without the handlers
        PulseInternal::setErrorSupportInfo(Json{{"binary_uuid", "U"}});
        const std::string session = engine().sessionID();
        Pulse::event("before");
        drain();
        now += 30;
        if (c.resignFirst) resign();
        c.then();
        drain();

        restartProcess();
        startAndDrain();
        // Packs whatever the restart loaded, so every record of the old session is in an envelope.
        engine().generateEnvelopeFile();
        std::size_t records = 0;
        // Counts the old session's records across all envelopes; one means nothing after its end
        // added a second.
        for (const PTSession& s : packedSessions()) records += s.id() == session;
        EXPECT_EQ(records, 1u);
        std::vector<std::string> ids;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(PAEnvelopeFiles::folderPath(), ec)) {
            if (!e.path().filename().string().ends_with("_envelope.log")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            const auto read =
                PulseEnvelopeReader::read(platform::Bytes(std::istreambuf_iterator<char>(in), {}));
            if (!read.entry || !read.entry->instant_msgs()) continue;
            for (const auto& m : *read.entry->instant_msgs()) {
                for (const auto& ev : m.events().value_or(std::vector<PTEvent>{}))
                    ids.push_back(*ev.name());
                // Each error in a message adds one "error" entry, so the count of errors is
                // compared too.
                for (std::size_t n = m.errors() ? m.errors()->size() : 0; n > 0; --n)
                    ids.push_back("error");
            }
        }
        std::vector<std::string> expected{"before"};
        // Only the two crash cases record an error.
        if (std::string(c.what).find("crash") != std::string::npos) expected.push_back("error");
        EXPECT_EQ(ids, expected);

        restartProcess();
        // The next case must see only its own envelopes and cache.
        std::filesystem::remove_all(PAEnvelopeFiles::folderPath());
        engine().discardCacheFile();
    }
}
