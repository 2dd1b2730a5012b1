// The analytics plugin driven through the bridge: page batches in, Pulse's records and
// log lines out (the plugin never answers the page).
#include "plugins/analytics-plugin/AnalyticsPlugin.h"

#include "analytics/PulseFixture.h"
#include "platform/Reachability.h"
#include "support/bridge/TestHost.h"

using platform::Json;
using testing_support::TestHost;

class AnalyticsPluginTest : public PulseFixture {
  protected:
    std::unique_ptr<TestHost> host;
    int nextId = 0;

    void SetUp() override {
        PulseFixture::SetUp();
        AnalyticsPlugin::resetStartForTesting();
        host = std::make_unique<TestHost>();
        host->registerPlugin(std::make_unique<AnalyticsPlugin>(host->webView()), "AnalyticsPlugin",
                             "AnalyticsPlugin");
    }
    void TearDown() override {
        host.reset();
        PulseFixture::TearDown();
    }

    void call(const std::string& action, Json args = Json::array()) {
        const Json entry = Json::array(
            {"Analytics" + std::to_string(++nextId), "AnalyticsPlugin", action, std::move(args)});
        host->runBatch(Json::array({entry}).dump());
        host->drain();
    }
};

TEST_F(AnalyticsPluginTest, StartsOnceWithThePreferencesAndMapsPages) {
    host->setSetting("PulseAppKey", "page-key");
    host->setSetting("pulsechannel", "web");
    call("pageStart", {"home"});
    call("pageEvent", {"tap"});
    call("init");
    EXPECT_EQ(log.count("Starting the analytics plugin"), 1u);
    EXPECT_TRUE(log.contains("Analytics app key: page-key"));
    EXPECT_TRUE(log.contains("home - page start"));
    EXPECT_EQ(PulseApp::shared().channel(), "web");
    EXPECT_EQ(engine().pageItemsHash.count("home"), 1u);
    now += 3;
    call("pageEnd", {"home"});
    EXPECT_TRUE(log.contains("home - page end"));
    EXPECT_EQ(engine().pageItems, Json::array({Json::array({"home", 3})}));
    ASSERT_EQ(engine().events.size(), 1u);
    EXPECT_EQ(engine().events[0]->event_id, "tap");
    EXPECT_TRUE(host->deliveredResults().empty());
}

TEST_F(AnalyticsPluginTest, TheServicesComeFromThePreferences) {
    // Offline, so the session's begin uploads nothing.
    platform::ReachabilitySource::setShared(
        std::make_shared<platform::ScriptedReachability>(platform::NetworkLink::None));
    host->setSetting("PulseAppKey", "page-key");
    host->setSetting("PulseCollector", "http://127.0.0.1:8080/");
    host->setSetting("pulsebackupcollector", "HTTPS://backup.example");
    host->setSetting("PulseConfigServer", "ftp://config.example");
    call("init");
    EXPECT_EQ(PulseConfig::collectorURL(), "http://127.0.0.1:8080");
    EXPECT_EQ(PulseConfig::backupCollectorURL(), "HTTPS://backup.example");
    EXPECT_EQ(PulseConfig::configServerURL(), "");
    EXPECT_TRUE(log.contains(
        "the configuration service URL \"ftp://config.example\" is not an http or https URL"));
    for (auto set : {&PulseConfig::setCollectorURL, &PulseConfig::setBackupCollectorURL}) set("");
    platform::ReachabilitySource::setShared(nullptr);
}

TEST_F(AnalyticsPluginTest, AStartWithoutAKeyIsNotTriedAgain) {
    call("pageEvent", {"a"});
    call("pageEvent", {"b"});
    EXPECT_EQ(log.count("Starting the analytics plugin"), 1u);
    EXPECT_EQ(log.count("PLOG: appkey can not be found or not valid."), 1u);
    EXPECT_EQ(engine().tmpContainer.size(), 2u);  // held until a session begins
}

TEST_F(AnalyticsPluginTest, DebugModeIsOnOnlyForTheText1) {
    for (auto [argument, on] : {std::pair{Json("1"), true},
                                {Json(1), false},
                                {Json("true"), false},
                                {Json("1"), true},
                                {Json(), false}}) {
        call("setDebugMode", Json::array({argument}));
        EXPECT_EQ(PulseApp::shared().logEnabled(), on) << argument.dump();
    }
    EXPECT_TRUE(log.contains("Analytics debug mode: 1"));
    call("onPause");
    call("onResume");
    EXPECT_TRUE(log.contains("App Pause!"));
    EXPECT_TRUE(log.contains("App Resume!"));
}

TEST_F(AnalyticsPluginTest, RicherEventsAndWrongArgumentTypes) {
    host->setSetting("pulseappkey", "page-key");
    call("eventWithLabel", {"share", "mail"});
    call("eventWithCount", {"coins", 25});
    call("eventWithCount", {"coins", "25"});  // not a number: dropped
    call("eventWithAttributes", {"buy", {{"item", "book"}}, 5});
    call("eventWithAttributes", {"buy", "item=book"});  // not a map: dropped
    call("pageEvent", {42});                            // not an id: dropped
    call("beginEvent", {"load"});
    now += 2;
    call("endEvent", {"load"});
    ASSERT_EQ(engine().events.size(), 3u);
    EXPECT_EQ(engine().events[0]->label, "mail");
    EXPECT_EQ(engine().events[1]->acc, 25);
    EXPECT_EQ(engine().events[2]->du, 2000);
    ASSERT_EQ(engine().ekv.size(), 1u);
    EXPECT_EQ(engine().ekv[0]->values, (Json{{"item", "book"}, {"__ct__", "5"}}));
}

TEST_F(AnalyticsPluginTest, GameActionsAndTheLocationReachTheLibrary) {
    host->setSetting("pulseappkey", "page-key");
    PulseGameAnalytics::shared().resetForTesting();
    call("setUserLevelId", {3});
    call("startLevel", {"one"});
    call("pay", {1.5, 2, 10});
    call("pay", {1.5, 2, "gem", 2, 0.5});  // a payment, then the purchase
    call("buy", {"sword", "2", 1});        // the amount is no number: dropped
    call("use", {"potion", 1, 0.25});
    call("bonus", {"gem", 1, 2, 9});  // a bonus, then the purchase
    call("bonus", {0.5, 1});
    call("pay", {1.5, 3000000000.0, 10});  // the source is no 32-bit number: dropped
    now += 4;
    call("finishLevel");
    call("setLocation", {52.5, 13.4});
    call("setLocation", {"52.5", 13.4});  // no number: dropped
    std::vector<std::string> ids;
    for (const auto& k : engine().ekv) ids.push_back(k->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"level", "pay", "pay", "buy", "use", "bonus", "buy",
                                             "bonus", "level"}));
    EXPECT_EQ(engine().ekv.back()->values,
              (Json{{"level", "one"}, {"status", "1"}, {"duration", 4000}, {"user_level", "3"}}));
    EXPECT_EQ(PulseLocation::sharedInstance().fix().latitude, 52.5);
    EXPECT_TRUE(host->deliveredResults().empty());
}

TEST_F(AnalyticsPluginTest, ShareCountsAnswerThePageWithTheServicesReply) {
    host->setSetting("pulseappkey", "page-key");
    host->setSetting("pulsecollector", "http://collector.test/");
    std::vector<std::string> urls;
    PAHttp::setSender([&urls](const platform::HttpRequest& request) {
        urls.push_back(request.url);
        PAHttp::Result result;
        result.response = platform::HttpResponse{};
        result.response->statusCode = 200;
        const std::string body = R"({"success": "ok"})";
        result.body.assign(body.begin(), body.end());
        return result;
    });
    const auto answered = [&] {
        PulseSocialAnalytics::shared().waitUntilIdle();
        host->drain();
        return host->deliveredResults();
    };
    call("shareCounts", {Json::array({{{"platformType", "chirpnet"}, {"postId", "p"}}}), "launch"});
    auto results = answered();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 1);
    EXPECT_EQ(results[0].message, (Json{{"success", "ok"}}));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].rfind("http://collector.test/share/api/page-key/?deviceid=", 0), 0u);

    call("shareCounts", {Json::array()});
    call("shareCounts", {"chirpnet"});
    results = answered();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].status, 9);
    EXPECT_EQ(results[1].message, "No shares given");
    EXPECT_EQ(results[2].message, "No shares given");
    EXPECT_EQ(urls.size(), 1u);
    PAHttp::setSender({});
    PulseSocialAnalytics::setServiceURL("");
}

TEST_F(AnalyticsPluginTest, ThePageSwitchesAnalyticsOffAndOnAgain) {
    host->setSetting("PulseAppKey", "page-key");
    call("pageEvent", {"before"});
    ASSERT_EQ(engine().events.size(), 1u);
    const std::string first = engine().sessionID();

    for (Json wrong : {Json("false"), Json(0), Json()}) call("setEnabled", {wrong});
    call("setEnabled", Json::array());
    EXPECT_TRUE(Pulse::isEnabled());  // only a boolean counts

    call("setEnabled", {false});
    EXPECT_FALSE(Pulse::isEnabled());
    EXPECT_TRUE(engine().events.empty());  // what was pending is gone
    call("pageEvent", {"while off"});
    EXPECT_TRUE(engine().events.empty());
    EXPECT_TRUE(engine().tmpContainer.empty());
    call("isEnabled");

    call("setEnabled", {true});
    EXPECT_TRUE(Pulse::isEnabled());
    EXPECT_NE(engine().sessionID(), first);
    EXPECT_EQ(PulseSession::shared().sessionStatus, 1);
    call("pageEvent", {"after"});
    ASSERT_EQ(engine().events.size(), 1u);
    EXPECT_EQ(engine().events[0]->event_id, "after");
    call("isEnabled");

    // isEnabled answers the choice; setEnabled answers nothing.
    const auto results = host->deliveredResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, 1);
    EXPECT_EQ(results[0].message, Json(false));
    EXPECT_EQ(results[1].message, Json(true));
}
