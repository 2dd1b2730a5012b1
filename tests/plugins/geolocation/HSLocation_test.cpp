/*
 * Drives the geolocation plugin through the bridge against a scripted location provider installed
 * as the platform's shared one, checking that one-shot requests and watches share one update
 * stream that runs only while something waits on it. Each test writes an app folder with an
 * Info.json, installs the provider and registers a fresh plugin on a test host; actions are sent
 * by name and answers read after draining the host. Positions and errors are pushed by hand, so
 * updates arrive in a known order.
 */
#include "plugins/geolocation/HSLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/AppFolders.h"
#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

namespace fs = std::filesystem;
using platform::AuthorizationStatus;
using platform::Json;
using platform::Location;
using platform::LocationErrorCode;
using platform::ScriptedLocationProvider;
using testing_support::CaptureLog;
using testing_support::DeliveredResult;
using testing_support::PluginCalls;
using testing_support::TestHost;

namespace {

// Only the coordinates and the timestamp are set; timestamps are in seconds and come back scaled
// by 1000, so 1.5 is reported as 1500.0.
Location at(double latitude, double longitude, double timestamp = 0) {
    Location l;
    l.latitude = latitude;
    l.longitude = longitude;
    l.timestamp = timestamp;
    return l;
}

}  // namespace

class HSLocationTest : public ::testing::Test {
  protected:
    // Every test starts with an empty Info.json; one needing other settings or another provider
    // calls start again, which replaces the host, the calls and the plugin.
    void SetUp() override { start(Json::object()); }
    void TearDown() override {
        // Clearing the shared provider keeps one test's provider from staying installed for the
        // next.
        platform::LocationProvider::setShared(nullptr);
        fs::remove_all(root);
    }

    // Folders and provider are set up before the plugin is made; provider, when a test sets it,
    // takes the place of the scripted source.
    void start(const Json& info) {
        fs::create_directories(root / "bundle/www");
        std::ofstream(root / "bundle/Info.json") << info.dump();
        platform::AppFolders::configure(root / "bundle", root / "home");
        platform::LocationProvider::setShared(provider ? provider : source);
        host = std::make_unique<TestHost>();
        calls = std::make_unique<PluginCalls>(*host);
        plugin = static_cast<HSLocation*>(host->registerPlugin(
            std::make_unique<HSLocation>(host->webView()), "HSLocation", "Geolocation"));
    }

    std::string send(const std::string& action, Json args = Json::array()) {
        return calls->send("Geolocation", action, std::move(args), 0);
    }
    std::vector<DeliveredResult> answers(const std::string& id) {
        host->drain();
        return calls->answers(id);
    }
    void push(const Location& l) {
        source->push(l);
        host->drain();
    }

    // The process id keeps separate test processes from sharing one folder.
    fs::path root = fs::temp_directory_path() / ("hs-location-" + std::to_string(::getpid()));
    std::shared_ptr<ScriptedLocationProvider> source = std::make_shared<ScriptedLocationProvider>();
    std::shared_ptr<platform::LocationProvider> provider;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<PluginCalls> calls;
    HSLocation* plugin = nullptr;
};

TEST_F(HSLocationTest, OneFixAnswersEveryWaitingRequestThenStopsWithoutWatches) {
    // Both requests wait unanswered while the stream runs; one position then answers each once,
    // without keep-callback, as an 8-field message, and with no watch left the stream stops.
    const auto a = send("getLocation", {false});
    const auto b = send("getLocation", {false});
    EXPECT_TRUE(answers(a).empty());
    EXPECT_TRUE(answers(b).empty());
    EXPECT_TRUE(source->running());
    push(at(52.5, 13.4, 1.5));
    for (const auto& id : {a, b}) {
        const auto got = answers(id);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, 1);
        EXPECT_FALSE(got[0].keepCallback);
        EXPECT_EQ(got[0].message["latitude"], 52.5);
        EXPECT_EQ(got[0].message["timestamp"], 1500.0);
        EXPECT_EQ(got[0].message.size(), 8u);
    }
    EXPECT_TRUE(plugin->locationData()->locationCallbacks->empty());
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(plugin->locationStarted());
}

TEST_F(HSLocationTest, WatchesShareTheStreamAndAccuracyChangesRestartIt) {
    const auto w1 = send("addWatch", {"w1", false});
    const auto w2 = send("addWatch", {"w2", false});
    // Two watches start the stream once; low accuracy gives a distance filter of 10, and the
    // high-accuracy request below gives 5 and best accuracy.
    EXPECT_EQ(source->starts(), 1);
    EXPECT_EQ(plugin->locationManager()->distanceFilter(), 10);
    EXPECT_EQ(plugin->locationManager()->desiredAccuracy(),
              platform::kLocationAccuracyNearestTenMeters);
    push(at(1, 1));
    // Same accuracy and a position known: answered at once, no restart.
    const auto now = send("getLocation", {false});
    EXPECT_EQ(answers(now).size(), 1u);
    EXPECT_EQ(source->starts(), 1);

    const auto best = send("getLocation", {true});
    EXPECT_EQ(source->starts(), 2);
    EXPECT_TRUE(plugin->highAccuracyEnabled());
    EXPECT_EQ(plugin->locationManager()->distanceFilter(), 5);
    EXPECT_EQ(plugin->locationManager()->desiredAccuracy(), platform::kLocationAccuracyBest);
    EXPECT_EQ(answers(best).size(), 1u);  // the restart re-sends the known position

    push(at(2, 2));
    for (const auto& id : {w1, w2}) {
        const auto got = answers(id);
        // Each watch has three answers: the first position, the one re-sent by the restart, and
        // the new one.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(got.back().keepCallback);
        EXPECT_EQ(got.back().message["latitude"], 2.0);
    }
    // An unknown id changes nothing, and w2 alone keeps the stream running; once w2 is cleared
    // (the second time a no-op) the stream stops even though waiting was sent.
    send("clearWatch", {"nope"});
    send("clearWatch", {"w1"});
    EXPECT_TRUE(source->running());
    const auto waiting = send("getLocation", {false});  // restarts with low accuracy
    send("clearWatch", {"w2"});
    send("clearWatch", {"w2"});
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(plugin->locationStarted());
    (void)waiting;
}

TEST_F(HSLocationTest, PlatformFailures) {
    CaptureLog log;
    // A LocationUnknown error reaches the watch as status 9, code 2 and the error's first text, is
    // logged with its second text, and leaves the stream running; Denied becomes code 1 and stops
    // it.
    const auto w = send("addWatch", {"w", true});
    source->pushError({LocationErrorCode::LocationUnknown, "not yet", "no fix yet"});
    auto got = answers(w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 9);
    EXPECT_EQ(got[0].message, (Json{{"code", 2}, {"message", "not yet"}}));
    EXPECT_TRUE(source->running());
    EXPECT_TRUE(log.contains("locationManager::didFailWithError no fix yet"));

    source->pushError({LocationErrorCode::Denied, "refused", "denied"});
    got = answers(w);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].message["code"], 1);
    EXPECT_FALSE(source->running());
}

TEST_F(HSLocationTest, NoSourceAnswersPositionUnavailable) {
    // A provider without a source makes a request answer at once with code 2, and updates never
    // start.
    provider = std::make_shared<platform::UnavailableLocationProvider>();
    start(Json::object());
    CaptureLog log;
    const auto id = send("getLocation", {false});
    const auto got = answers(id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message["code"], 2);
    EXPECT_FALSE(plugin->locationStarted());
}

TEST_F(HSLocationTest, ServicesOffAndPermissions) {
    // With services off, both a request and a watch are answered at once with code 1, yet the
    // watch stays registered; Restricted then gives a message and Denied an empty one.
    source->setServicesEnabled(false);
    const auto a = send("getLocation", {false});
    const auto w = send("addWatch", {"w", false});
    for (const auto& id : {a, w}) {
        const auto got = answers(id);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message,
                  (Json{{"code", 1}, {"message", "Location services are disabled."}}));
    }
    EXPECT_EQ(plugin->locationData()->watchCallbacks->count("w"), 1u);
    source->setServicesEnabled(true);

    struct Case {
        AuthorizationStatus status;
        const char* message;
    } cases[] = {
        {AuthorizationStatus::Restricted, "Application's use of location services is restricted."},
        {AuthorizationStatus::Denied, ""}};
    for (const auto& c : cases) {
        source->setAuthorizationStatus(c.status);
        const auto id = send("getLocation", {false});
        const auto got = answers(id);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, (Json{{"code", 1}, {"message", c.message}}));
    }
}

TEST_F(HSLocationTest, UndecidedPermissionIsAskedWithAUsageDescriptionOnly) {
    // Without a usage-description key the undecided permission is not asked: a warning is logged,
    // nothing answers and updates stay off. With the key, draining lets the scripted provider
    // grant it, and updates start at the request's high accuracy.
    source->setAuthorizationStatus(AuthorizationStatus::NotDetermined);
    {
        CaptureLog log;
        const auto id = send("getLocation", {false});
        EXPECT_TRUE(answers(id).empty());
        EXPECT_TRUE(log.contains(
            "[Warning] No NSLocationAlwaysUsageDescription or "
            "NSLocationWhenInUseUsageDescription key is defined in the Info.plist file."));
        EXPECT_FALSE(source->running());
    }
    start({{"NSLocationWhenInUseUsageDescription", "to tag notes"}});
    const auto id = send("getLocation", {true});
    host->drain();  // the answer arrives and updates start
    EXPECT_EQ(source->authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_TRUE(source->running());
    EXPECT_TRUE(plugin->highAccuracyEnabled());
    push(at(3, 4));
    EXPECT_EQ(answers(id).size(), 1u);
}

TEST_F(HSLocationTest, ResetDropsTheOldPagesWatches) {
    // After onReset stops the stream, adding and clearing w2 leaves it stopped, so the old page's
    // watch w was dropped.
    send("addWatch", {"w", false});
    EXPECT_TRUE(source->running());
    plugin->onReset();
    EXPECT_FALSE(source->running());
    send("addWatch", {"w2", false});
    send("clearWatch", {"w2"});
    EXPECT_FALSE(source->running());
}
