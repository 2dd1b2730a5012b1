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
    EXPECT_EQ(log.count("初始化统计插件"), 1u);
    EXPECT_TRUE(log.contains("统计AppId：page-key"));
    EXPECT_TRUE(log.contains("home - 页面开始"));
    EXPECT_EQ(PulseApp::shared().channel(), "web");
    EXPECT_EQ(engine().pageItemsHash.count("home"), 1u);
    now += 3;
    call("pageEnd", {"home"});
    EXPECT_TRUE(log.contains("home - 页面结束"));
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
    EXPECT_EQ(log.count("初始化统计插件"), 1u);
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
    EXPECT_TRUE(log.contains("统计调试模式：1"));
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
