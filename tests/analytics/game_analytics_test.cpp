/*
 * Drives the game analytics API through the shared fixture, whose clock `now` the tests move by
 * hand, and reads back the "gkv" events the engine recorded. The tests cover level timing across
 * level switches, pauses, restarts and the app going inactive, then the checks and hundredths
 * arithmetic of the money events, and then the deprecated calls. SetUp resets the shared instance
 * before starting, so each test sees only its own levels and events.
 */
#include <limits>

#include "PulseFixture.h"
#include "analytics/api/PulseGameAnalytics.h"

using platform::Json;

class GameAnalytics : public PulseFixture {
  protected:
    // Resetting comes before startAndDrain so no running or last level from an earlier test
    // survives, and draining here keeps startup events out of recorded().
    void SetUp() override {
        PulseFixture::SetUp();
        PulseGameAnalytics::shared().resetForTesting();
        startAndDrain();
    }

    // The game events recorded so far: (id, attributes).
    std::vector<std::pair<std::string, Json>> recorded() {
        // Events are queued, so they only reach engine().ekv after a drain; every entry is
        // expected to be of type "gkv".
        drain();
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& k : engine().ekv) {
            EXPECT_EQ(k->type, "gkv");
            out.emplace_back(k->id, k->values);
        }
        return out;
    }
    // Gives an empty Json when nothing was recorded, so a comparison fails instead of indexing an
    // empty vector.
    Json last() {
        auto r = recorded();
        return r.empty() ? Json() : r.back().second;
    }
};

TEST_F(GameAnalytics, ALevelReportsItsStartAndItsEndWithTheTimePlayed) {
    PulseGameAnalytics::setUserLevelId(7);
    PulseGameAnalytics::startLevel("a");
    now += 5.25;
    PulseGameAnalytics::finishLevel();  // the running level
    const auto r = recorded();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].first, "level");
    EXPECT_EQ(r[0].second, (Json{{"level", "a"}, {"status", "0"}, {"user_level", "7"}}));
    // 5.25 s on the clock becomes duration 5250 (milliseconds); status "0" marks the start, "1"
    // the finish, and user_level is sent as text.
    EXPECT_EQ(r[1].second,
              (Json{{"level", "a"}, {"status", "1"}, {"duration", 5250}, {"user_level", "7"}}));
    EXPECT_FALSE(PulseGameAnalytics::shared().hasLevel("a"));

    // A whitespace-only name starts nothing, yet failLevel on a level that never started still
    // records, with status "-1" and duration 0.
    PulseGameAnalytics::startLevel(" \n");  // not a level
    PulseGameAnalytics::failLevel(std::string("never-started"));
    EXPECT_EQ(
        last(),
        (Json{{"level", "never-started"}, {"status", "-1"}, {"duration", 0}, {"user_level", "7"}}));
}

TEST_F(GameAnalytics, ClocksStopForOtherLevelsPausesAndTheAppGoingInactive) {
    auto& game = PulseGameAnalytics::shared();
    PulseGameAnalytics::startLevel("a");
    now += 2;
    PulseGameAnalytics::startLevel("b");  // a is the last level, with its 2 s kept
    EXPECT_EQ(game.lastLevel(), "a");
    EXPECT_EQ(game.runningLevel(), "b");
    now += 3;
    PulseGameAnalytics::pauseLevel("b");
    now += 100;  // paused: not counted
    PulseGameAnalytics::resumeLevel("b");
    now += 1;
    resign();  // the app goes: 1 s more, then the clock waits
    now += 500;
    activate();
    now += 4;
    // b ran 3 s before its pause, 1 s after resuming and 4 s after activation: 3 + 1 + 4 = 8 s =
    // 8000; the 100 s pause and 500 s inactivity are left out.
    EXPECT_EQ(game.calculateLevelDuration("b"), 8000);
    PulseGameAnalytics::failLevel(std::string("a"));
    // a stopped when b started, so it kept only its own 2 s.
    EXPECT_EQ(last()["duration"], 2000);

    PulseGameAnalytics::startLevel("c");
    now += 1;
    PulseGameAnalytics::pauseLevel("c");
    now += 9;
    // Starting c again drops its 1 s from before the pause, so only the 6 s after the restart
    // count.
    PulseGameAnalytics::startLevel("c");  // a restart clears the time and runs again
    now += 6;
    EXPECT_EQ(game.calculateLevelDuration("c"), 6000);
}

TEST_F(GameAnalytics, MoneyEventsCountHundredthsAndIgnoreWhatCannotBeMoney) {
    PulseGameAnalytics::startLevel("shop");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t before = recorded().size();
    // Ignored: under a cent, negative coin, no item, no amount, a negative price, and
    // values that are no finite numbers.
    PulseGameAnalytics::pay(0.005, 1, 10);
    PulseGameAnalytics::pay(5, 1, -1);
    PulseGameAnalytics::pay(nan, 1, 1);
    PulseGameAnalytics::pay(1e300, 1, 1);
    PulseGameAnalytics::buy(" ", 1, 1);
    PulseGameAnalytics::buy("sword", 0, 1);
    PulseGameAnalytics::use("potion", 1, -0.5);
    PulseGameAnalytics::use("potion", 1, inf);
    PulseGameAnalytics::bonus(-0.5, 1);
    PulseGameAnalytics::bonus("gem", 0, 1, 1);
    EXPECT_EQ(recorded().size(), before);

    // Money is counted in hundredths: 0.01 cash gives 1 and 1.5 coin gives 150.
    PulseGameAnalytics::pay(0.01, 2, 1.5);
    EXPECT_EQ(last(), (Json{{"cash", 1}, {"source", 2}, {"coin", 150}, {"level", "shop"}}));
    PulseGameAnalytics::buy("sword", 2, 0);
    // A price of 0 is accepted; only a negative price is refused.
    EXPECT_EQ(last(), (Json{{"coin", 0.0}, {"item", "sword"}, {"amount", 2}, {"level", "shop"}}));
    PulseGameAnalytics::use("potion", 3, 0.5);
    // use records amount × price in hundredths: 3 × 0.5 = 1.5 → 150.
    EXPECT_EQ(last()["coin"], 150.0);
    PulseGameAnalytics::bonus(2.5, 4);
    EXPECT_EQ(last(), (Json{{"coin", 250}, {"bonus_source", 4}, {"level", "shop"}}));

    // The item forms: the money event, then the purchase.
    auto r = recorded();
    const std::size_t n = r.size();
    PulseGameAnalytics::pay(9.99, 1, "gem", 3, 2);
    PulseGameAnalytics::bonus("gem", 2, 1.5, 5);
    // The item forms record the money event and then the purchase; here the payment is under a
    // cent, so neither is recorded and the total grows by 4, not 6.
    PulseGameAnalytics::pay(0.001, 1, "gem", 3, 2);  // the payment fails: no purchase either
    r = recorded();
    ASSERT_EQ(r.size(), n + 4);
    EXPECT_EQ(r[n].first, "pay");
    EXPECT_EQ(r[n].second["cash"], 999);
    // coin is amount × price: 3 × 2 = 6 → 600; for the bonus below, 2 × 1.5 = 3 → 300.
    EXPECT_EQ(r[n].second["coin"], 600);
    EXPECT_EQ(r[n + 1].first, "buy");
    EXPECT_EQ(r[n + 2].first, "bonus");
    EXPECT_EQ(r[n + 2].second["coin"], 300);
    EXPECT_EQ(r[n + 3].first, "buy");
}

// The deprecated calls only log their warnings: no event is recorded and userInfo stays an empty
// object.
TEST_F(GameAnalytics, WithdrawnCallsOnlyWarn) {
    PulseGameAnalytics::setUserLevel("3");
    PulseGameAnalytics::setUserID("u", 1, 30, "web");
    EXPECT_TRUE(
        log.contains("PLOG: WARNING setUserLevel is deprecated, please use setUserLevelId: API"));
    EXPECT_TRUE(log.contains(
        "PLOG: WARNING setUserID: is deprecated, please use active user relevant APIs"));
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(PulseGameAnalytics::userInfo(), Json::object());
}
