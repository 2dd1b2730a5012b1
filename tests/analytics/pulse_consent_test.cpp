// The user's choice to switch analytics off: what was pending goes, nothing more is
// recorded or sent, and the choice outlives the process.
#include <map>

#include "PulseFixture.h"
#include "analytics/crash/PAUncaughtExceptionHandler.h"
#include "analytics/engine/PAEnvelopeFiles.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Every file under a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace

class PulseConsent : public PulseFixture {
  protected:
    void TearDown() override {
        // On again for the next test (a start given while off runs now, here).
        if (!Pulse::isEnabled()) Pulse::setEnabled(true);
        PulseFixture::TearDown();
    }

    // What is pending in a running app: records of a session in the cache file, the
    // running session's records in memory, a packed envelope and a crash of the last run.
    void makePending() {
        Pulse::setCollectorURL("");
        startAndDrain();
        Pulse::event("cached");
        drain();
        now += 30;
        resign();
        activate();
        Pulse::event("in memory");
        Pulse::beginLogPageView("open page");
        Pulse::beginEvent("open event");
        Pulse::setLatitude(52.5, 13.4);
        drain();
        std::ofstream(PAEnvelopeFiles::fileForTime(1'700'000'000'000)) << "packed report";
        std::ofstream(PAUncaughtExceptionHandler::crashFilePath()) << "pulse-crash\nend\n";
        ASSERT_TRUE(fs::exists(engine().cacheFilePath()));
        ASSERT_FALSE(engine().events.empty());
    }

    static void expectNothingPending() {
        EXPECT_FALSE(fs::exists(engine().cacheFilePath()));
        EXPECT_TRUE(PAEnvelopeFiles::list().empty());
        EXPECT_FALSE(fs::exists(PAUncaughtExceptionHandler::crashFilePath()));
        EXPECT_FALSE(engine().hasJob());
        EXPECT_TRUE(engine().tmpContainer.empty());
        EXPECT_TRUE(engine().pageItemsHash.empty());
        EXPECT_TRUE(engine().eventBeginTimes.empty());
    }
};

TEST_F(PulseConsent, SwitchingOffDeletesWhatIsPendingAndRecordsNothingMore) {
    makePending();
    EXPECT_TRUE(Pulse::isEnabled());
    Pulse::setEnabled(false);
    EXPECT_FALSE(Pulse::isEnabled());
    expectNothingPending();
    EXPECT_EQ(PulseLocation::sharedInstance().fix().latitude, 0);

    // Every recording call, the app's life cycle and a new start: no file changes (an
    // upload attempt or a configuration check would store its time), nothing in memory.
    Pulse::setCollectorURL("http://127.0.0.1:9");
    Pulse::setConfigServerURL("http://127.0.0.1:9");
    // The switch's own write of the user defaults may still be under way on the store's
    // thread: let it finish, so the snapshot holds no half-written file.
    defaults->synchronize();
    const auto before = snapshot(root);
    int configAnswers = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "OnlineConfigDidFinishedNotification", nullptr,
        [&](const platform::Notification&) { ++configAnswers; });
    Pulse::startWithAppkey("other-key", PolicyRealtime, "beta");
    Pulse::event("e");
    Pulse::event("e", "label", 3);
    Pulse::eventAttributes("kv", Json{{"a", "b"}});
    Pulse::beginEvent("timed");
    Pulse::endEvent("open event");
    Pulse::logPageView("page", 5);
    Pulse::endLogPageView("open page");
    Pulse::setLatitude(48.1, 11.6);
    Pulse::profileSignInWithPUID("someone");
    PulseGameAnalytics::startLevel("1-1");
    PulseGameAnalytics::finishLevel(std::nullopt);
    Pulse::updateOnlineConfig();
    drain();
    now += 60;
    resign();
    activate();
    PulseInternal::setErrorSupportInfo(Json{{"binary_uuid", "U"}});
    engine().error("crash while off");
    Pulse::appWillTerminate();
    drain();
    engine().sendLogQueue().waitUntilAllOperationsAreFinished();
    engine().otherQueue().waitUntilAllOperationsAreFinished();
    drain();
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(snapshot(root), before);
    expectNothingPending();
    EXPECT_TRUE(engine().pageItems.empty());
    EXPECT_EQ(PulseLocation::sharedInstance().fix().latitude, 0);
    EXPECT_EQ(configAnswers, 1);  // no request, but the answer the app waits for
    EXPECT_EQ(defaults->stringForKey("appkey"), "test-key");
}

TEST_F(PulseConsent, SwitchingOnAgainBeginsANewSession) {
    startAndDrain();
    const std::string off = engine().sessionID();
    Pulse::event("dropped");
    drain();
    now += 20;
    Pulse::setEnabled(false);
    now += 20;
    Pulse::setEnabled(true);
    drain();
    EXPECT_TRUE(Pulse::isEnabled());
    EXPECT_EQ(PulseSession::shared().sessionStatus, 1);
    const std::string on = engine().sessionID();
    EXPECT_NE(on, off);
    Pulse::event("kept");
    drain();
    now += 7;
    resign();
    activate();

    // The session running when analytics went off has no record; the new one has one.
    ASSERT_EQ(engine().terminates.size(), 1u);
    EXPECT_EQ(engine().terminates[0]->session_id, on);
    EXPECT_EQ(engine().terminates[0]->duration, 7);
    ASSERT_EQ(engine().events.size(), 1u);
    EXPECT_EQ(engine().events[0]->event_id, "kept");
    EXPECT_EQ(engine().events[0]->session_id, on);

    // Switching on while on changes nothing.
    Pulse::setEnabled(true);
    drain();
    EXPECT_EQ(engine().terminates.size(), 1u);
}

TEST_F(PulseConsent, TheChoiceOutlivesTheProcessAndAStartWaitsForIt) {
    Pulse::setEnabled(false);
    restartProcess();
    EXPECT_FALSE(Pulse::isEnabled());

    // A start while off stores nothing and begins no session ...
    startAndDrain();
    Pulse::event("refused");
    drain();
    EXPECT_EQ(PulseSession::shared().sessionStatus, 0);
    EXPECT_FALSE(defaults->objectForKey("appkey"));
    EXPECT_FALSE(fs::exists(engine().cacheFilePath()));

    // ... and runs when the user switches analytics on.
    Pulse::setEnabled(true);
    drain();
    EXPECT_EQ(defaults->stringForKey("appkey"), "test-key");
    EXPECT_EQ(PulseSession::shared().sessionStatus, 1);
    Pulse::event("recorded");
    drain();
    ASSERT_EQ(engine().events.size(), 1u);
    EXPECT_EQ(engine().events[0]->event_id, "recorded");

    restartProcess();
    EXPECT_TRUE(Pulse::isEnabled());
}
