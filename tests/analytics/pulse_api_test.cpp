/*
 * Tests the top-level Pulse calls against the fixture's defaults store, captured log and clock.
 * They cover refusing an empty app key and notifying for a valid one, verifying report policies,
 * the bounds on the send interval and latency, configuration counters, the screen resolution read,
 * device strings and helpers, and collector URL checks. Some values are stored as given and only
 * verified when read back, so the tests check both the stored value and the value read.
 */
#include "PulseFixture.h"
#include "analytics/core/PAEnvironment.h"
#include "platform/MainScreen.h"

using platform::Json;
using PulseApi = PulseFixture;

TEST_F(PulseApi, StartRefusesAnEmptyKeyAndStoresWhatItIsGiven) {
    // Neither a missing key nor a whitespace-only key is accepted: each logs once and nothing is
    // stored.
    for (std::optional<std::string> key :
         {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
        Pulse::startWithAppkey(key, 1, std::nullopt);
    }
    EXPECT_EQ(log.count("PLOG: appkey can not be found or not valid."), 2u);
    EXPECT_FALSE(defaults->objectForKey("appkey"));

    int notified = 0;
    // Each valid start posts the notification, including the second one with a different key,
    // which only warns.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "plGotAppkeyNotification", nullptr, [&](const platform::Notification&) { ++notified; });
    Pulse::startWithAppkey("key-1", 3, "beta");
    // An empty channel leaves the previous "beta" in place.
    Pulse::startWithAppkey("key-2", 3, "");
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    drain();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(log.contains("WARNING: Appkey is different from the past."));
    EXPECT_EQ(defaults->stringForKey("appkey"), "key-2");
    EXPECT_EQ(defaults->integerForKey("plcReportPolicy"), 3);    // stored as given
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyLaunch);  // read back verified
    EXPECT_EQ(PulseApp::shared().channel(), "beta");
    // Starting stores the current clock time as plSeparatedTime.
    EXPECT_EQ(defaults->doubleForKey("plSeparatedTime"), now);
}

TEST_F(PulseApi, PoliciesAreVerified) {
    struct Case {
        std::int64_t given;
        ReportPolicy effective;
        bool integratedTest;
    };
    // Only 6 (interval) and 8 (background) are kept; other values fall back to launch, and the
    // integrated_test imprint turns 0 into realtime but leaves 9 at launch.
    for (Case c :
         {Case{0, PolicyLaunch, false}, Case{0, PolicyRealtime, true}, Case{1, PolicyLaunch, false},
          Case{3, PolicyLaunch, false}, Case{6, PolicyInterval, false},
          Case{7, PolicyLaunch, false}, Case{8, PolicyBackground, false},
          Case{-1, PolicyLaunch, false}, Case{9, PolicyLaunch, true}}) {
        // The source captures c by reference, and it is cleared after the loop so the reads below
        // see no imprint.
        PulseConfig::setImprintSource([&](const std::string& key) -> std::optional<Json> {
            if (key == "integrated_test" && c.integratedTest) return Json(1);
            return std::nullopt;
        });
        EXPECT_EQ(PulseApp::verifyReportPolicy(c.given), c.effective) << c.given;
    }
    PulseConfig::setImprintSource({});
    defaults->setObject("plcReportPolicy", 6);
    defaults->setObject("report_policy", 8);
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyBackground);  // the service's wins
}

TEST_F(PulseApi, SendIntervalsOutsideTheRangeFallBackTo90) {
    // 89.9 is under the 90 s minimum: an error is logged and nothing is stored.
    Pulse::setLogSendInterval(89.9);
    EXPECT_TRUE(log.contains("ERROR: can't less 90s for log send interval."));
    EXPECT_FALSE(defaults->objectForKey("plcReportInterval"));
    Pulse::setLogSendInterval(90);
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 90);
    Pulse::setLogSendInterval(600);
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 600);
    // A service value above 86400 falls back to 90, while 86400 itself is used.
    defaults->setObject("pulse_report_interval", 100000);
    EXPECT_EQ(PulseApp::minReportInterval(), 90);  // not clamped to 86400
    defaults->setObject("pulse_report_interval", 86400);
    EXPECT_EQ(PulseApp::minReportInterval(), 86400);
}

TEST_F(PulseApi, LatencyIsBoundedAsAnUnsignedNumber) {
    // -1 read as unsigned is a very large number, so it is capped to 1800 like 1801; 0 and 5 are
    // kept.
    for (auto [given, kept] :
         {std::pair{-1, 1800u}, {1800, 1800u}, {1801, 1800u}, {0, 0u}, {5, 5u}}) {
        Pulse::setLatency(given);
        EXPECT_EQ(Pulse::latency(), kept) << given;
    }
}

TEST_F(PulseApi, ConfigIgnoresEmptyKeysAndCountsRequests) {
    // A whitespace key and a null key both leave the store empty.
    PulseConfig::setConfigure("v", " \t");
    PulseConfig::setConfigure(nullptr, "k");
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    // Two successes and one failure are counted, and the time spent keeps only the latest call's 5
    // ms.
    PulseConfig::incrementRequest(true, 0);
    PulseConfig::incrementRequest(false, 25);
    PulseConfig::incrementRequest(true, 5);
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 2);
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);
    EXPECT_EQ(defaults->integerForKey("plLastRequestSpentMS"), 5);
    PulseConfig::setLastPostDate();
    EXPECT_EQ(defaults->doubleForKey("lastPostInterval"), now);
    // lastPostDate is stored as 10-character text, while lastPostInterval is the clock time.
    EXPECT_EQ(defaults->stringForKey("lastPostDate").size(), 10u);
    reopenDefaults();  // every change was flushed at once
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 2);
}

// The screen is whatever the platform installed, read at each call; none means 0 × 0.
TEST_F(PulseApi, ResolutionIsTheInstalledScreensPixels) {
    // The size can change after the screen is installed; the next read sees the new value without
    // setShared being called again.
    struct FixedScreen : platform::MainScreen {
        platform::PixelSize size;
        platform::PixelSize pixelSize() const override { return size; }
    };
    // Before any screen is installed, both dimensions read 0.
    EXPECT_EQ(PAEnvironment::resolutionWidth(), 0);
    EXPECT_EQ(PAEnvironment::resolutionHeight(), 0);
    auto screen = std::make_shared<FixedScreen>();
    screen->size = {2560, 1440};
    platform::MainScreen::setShared(screen);
    EXPECT_EQ(PAEnvironment::resolutionWidth(), 2560);
    EXPECT_EQ(PAEnvironment::resolutionHeight(), 1440);
    screen->size = {1920, 1080};  // a monitor changed
    EXPECT_EQ(PAEnvironment::resolutionWidth(), 1920);
    platform::MainScreen::setShared(nullptr);
    EXPECT_EQ(PAEnvironment::resolutionHeight(), 0);
}

TEST_F(PulseApi, DeviceValuesNameThisSystem) {
    EXPECT_EQ(PAEnvironment::osString(), "Linux");
    EXPECT_EQ(PAEnvironment::sdkVersionString(), "3.6.5");
    EXPECT_EQ(PAEnvironment::deviceMacAddressString(), "02:00:00:00:00:00");
    EXPECT_EQ(PAEnvironment::appVersionString(), "1.0");
    EXPECT_FALSE(PAEnvironment::deviceModelString().empty());
    const std::string idfv = PAEnvironment::idfv();
    // idfv is 36 characters long and stays the same between calls.
    EXPECT_EQ(idfv.size(), 36u);
    EXPECT_EQ(PAEnvironment::idfv(), idfv);
    EXPECT_EQ(PAUtil::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Hashing text with an embedded NUL gives the same result as hashing the part before it.
    EXPECT_EQ(PAUtil::md5(std::string("abc\0def", 7)), PAUtil::md5("abc"));
    EXPECT_EQ(PAEnvironment::sessionId().size(), 32u);
    // Spaces, '&', '/' and the UTF-8 bytes of a non-ASCII character are percent-encoded with
    // uppercase hex.
    EXPECT_EQ(PAUtil::urlEncode("a b&c/é"), "a%20b%26c%2F%C3%A9");
    // Cutting at 2 bytes would split the two-byte character, so only "a" is returned.
    EXPECT_EQ(PAUtil::getString("a\xc3\xa9", 2), "a");
}

TEST_F(PulseApi, ServiceURLsAreHttpOrHttpsBases) {
    struct Case {
        const char* given;
        const char* kept;  // a refused URL leaves the one before
    };
    // Surrounding whitespace and trailing slashes are stripped, the scheme is matched in any case,
    // and an empty string is accepted; a URL with a wrong scheme, no host or a space is refused.
    for (Case c :
         {Case{"http://collector:8080/", "http://collector:8080"},
          Case{" https://host/base// ", "https://host/base"}, Case{"ftp://x", "https://host/base"},
          Case{"http://", "https://host/base"}, Case{"http:///path", "https://host/base"},
          Case{"http://a b", "https://host/base"}, Case{"host:80", "https://host/base"},
          Case{"HTTP://UPPER", "HTTP://UPPER"}, Case{"", ""}}) {
        Pulse::setCollectorURL(c.given);
        EXPECT_EQ(PulseConfig::collectorURL(), c.kept) << c.given;
    }
    // Each of the five refused URLs logs the message once.
    EXPECT_EQ(log.count("is not an http or https URL; ignored"), 5u);
}
