/*
 * Tests the online configuration check. It first asks the config host's get_update_time endpoint
 * and then may call check_config_update, storing the answered parameters, policy and intervals in
 * the defaults. The fixture observes the finish notification, which has to arrive on the main
 * thread exactly once per update() call. inflated and urlDecoded turn the captured deflated
 * request bodies back into text so the sent fields can be compared. Answers of the wrong shape,
 * status or content type must leave every stored value as it was.
 */
#include <zlib.h>

#include "PulseTransportFixture.h"

using platform::Json;

namespace {

std::string inflated(const std::string& body) {
    // The output buffer is fixed at 64 KiB; a body that inflates to more than that, or is not zlib
    // data, yields "(not zlib)", which then fails to parse as JSON.
    std::string out(1 << 16, '\0');
    uLongf length = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(body.data()), body.size()) != Z_OK)
        return "(not zlib)";
    out.resize(length);
    return out;
}

// The text a URL-encoded body stands for.
std::string urlDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs both hex digits inside the text, so a '%' too near the end is copied as
        // is; '+' is never turned into a space.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

class PulseOnlineConfigTest : public PulseTransportFixture {
  protected:
    int finished = 0;
    Json finishedParams;
    platform::NotificationCenter::Token token = 0;

    void SetUp() override {
        PulseTransportFixture::SetUp();
        token = platform::NotificationCenter::defaultCenter().addObserver(
            "OnlineConfigDidFinishedNotification", nullptr,
            [this](const platform::Notification& n) {
                EXPECT_TRUE(platform::MainLoop::isMainThread());
                ++finished;
                finishedParams = n.userInfo;
            });
    }
    void TearDown() override {
        // The observer is removed before the base teardown so no later notification calls into a
        // destroyed fixture.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        PulseTransportFixture::TearDown();
    }

    // Asks for a check and waits until it has finished.
    void update() {
        const int before = finished;
        Pulse::updateOnlineConfig();
        // Draining the main loop after the uploads lets the finish notification be delivered
        // before the count is checked.
        waitForUploads();
        drain();
        EXPECT_EQ(finished, before + 1);
    }
};

TEST_F(PulseOnlineConfigTest, NewSettingsAreFetchedAndKept) {
    hosts.script(std::string(kConfig) + "/v2/get_update_time",
                 {ScriptedHosts::json(R"({"last_config_time": 1700000100, "oc_interval": 5})")});
    hosts.script(std::string(kConfig) + "/v2/check_config_update",
                 {ScriptedHosts::json(R"({"config_update": "Yes", "last_config_time": 1700000100,
                     "online_params": {"greeting": "hello", "limit": 3}, "report_policy": 6,
                     "report_interval": 120, "ad_request": "no"})")});
    PulseApp::shared().setAppid("test-key");
    // The request carries this stored 8, and the answer's report_policy of 6 replaces it
    // afterward.
    PulseConfig::setConfigure(8, "report_policy");
    update();
    const auto sent = hosts.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Encoding"), "deflate");
    // The timestamp request is deflated JSON, while the second body is deflated URL-encoded JSON,
    // so it needs both helpers.
    EXPECT_EQ(Json::parse(inflated(sent[0].body)),
              (Json{{"appkey", "test-key"}, {"app_version", "1.0"}}));
    const Json fields = Json::parse(urlDecoded(inflated(sent[1].body)));
    EXPECT_EQ(fields["type"], "online_config");
    EXPECT_EQ(fields["appkey"], "test-key");
    EXPECT_EQ(fields["report_policy"], 8);
    // The first check sends no last_config_time because none is stored yet.
    EXPECT_FALSE(fields.contains("last_config_time"));
    for (const char* key : {"device_id", "package", "sdk_version", "sdk_type", "channel", "time"})
        EXPECT_TRUE(fields.contains(key)) << key;

    EXPECT_EQ(Pulse::getConfigParams(), (Json{{"greeting", "hello"}, {"limit", 3}}));
    // A single parameter comes back as text, so the number 3 reads as "3".
    EXPECT_EQ(Pulse::getConfigParams("limit"), "3");
    EXPECT_EQ(finishedParams, Pulse::getConfigParams());
    EXPECT_EQ(defaults->integerForKey("report_policy"), 6);
    EXPECT_EQ(defaults->doubleForKey("pulse_report_interval"), 120);
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 120);
    EXPECT_EQ(defaults->doubleForKey("oc_interval"), 5);
    // The request time is stored as the fake clock's current time. oc_interval 5 counts minutes:
    // 299 s later no request is made. At 300 s only the timestamp check runs, because
    // last_config_time is unchanged.
    EXPECT_EQ(defaults->doubleForKey("last_oc_reqest_ts"), platform::Clock::now());

    // Within the stored interval (5 minutes) only the notification comes.
    hosts.clear();
    advance(299);
    update();
    EXPECT_TRUE(hosts.sent().empty());
    // Later the service says nothing changed: no download.
    advance(1);
    update();
    EXPECT_EQ(hosts.urls(), (std::vector<std::string>{"http://config.test/v2/get_update_time"}));
}

TEST_F(PulseOnlineConfigTest, ACheckAskedForBeforeStartRunsOnceTheKeyArrives) {
    hosts.script(kConfig, {ScriptedHosts::json(R"({})")});
    // Before start there is no app key, so both calls only set the pending flag; start then runs
    // one check, which the empty answer ends after get_update_time.
    Pulse::updateOnlineConfig();
    Pulse::updateOnlineConfig();  // asking twice still asks for one check
    waitForUploads();
    EXPECT_TRUE(hosts.sent().empty());
    EXPECT_TRUE(PulseOnlineConfig::shared().updateOnlineConfigJobFlag);
    Pulse::startWithAppkey("test-key", PolicyLaunch, std::nullopt);
    waitForUploads();
    drain();
    std::vector<std::string> asked;  // the session's begin also uploads; only the checks count
    for (const auto& url : hosts.urls())
        if (url.rfind(kConfig, 0) == 0) asked.push_back(url);
    EXPECT_EQ(asked, (std::vector<std::string>{"http://config.test/v2/get_update_time"}));
    EXPECT_FALSE(PulseOnlineConfig::shared().updateOnlineConfigJobFlag);
}

TEST_F(PulseOnlineConfigTest, AnswersOfTheWrongShapeChangeNothingStored) {
    PulseApp::shared().setAppid("test-key");
    const Json before = {{"kept", true}};
    struct Case {
        const char* what;
        PAHttp::Result answer;
        const char* logged;  // a line that says why, or ""
    };
    const Case cases[] = {
        {"not JSON", ScriptedHosts::json("{\"config_update\": "), "-JSONValue failed"},
        {"a list", ScriptedHosts::json(R"([1, 2])"), "is not a JSON object"},
        {"another content type", ScriptedHosts::json(R"({"config_update": "Yes"})", "text/html"),
         ""},
        {"status 500", ScriptedHosts::answer(500, "application/json", {'{', '}'}), ""},
        {"the network is down", ScriptedHosts::down(), ""},
        {"not an update", ScriptedHosts::json(R"({"config_update": "No", "online_params": {}})"),
         ""},
        {"parameters of the wrong kind",
         ScriptedHosts::json(R"({"config_update": "Yes", "online_params": "text",
             "report_policy": {"a": 1}, "report_interval": [90], "oc_interval": "soon",
             "last_config_time": {"when": 1}})"),
         "is not of the expected kind"},
    };
    for (const Case& c : cases) {
        log.clear();
        // Each case restores the parameters and drops the last request time so that the stored
        // interval never skips the check.
        PulseConfig::setConfigure(before, "online_params");
        PulseConfig::removeConfigureWithKey("last_oc_reqest_ts");
        hosts.script(std::string(kConfig) + "/v2/get_update_time",
                     {ScriptedHosts::json(R"({"last_config_time": 5})")});
        hosts.script(std::string(kConfig) + "/v2/check_config_update", {c.answer});
        update();
        EXPECT_EQ(Pulse::getConfigParams(), before) << c.what;
        EXPECT_FALSE(defaults->objectForKey("report_policy")) << c.what;
        EXPECT_FALSE(defaults->objectForKey("pulse_report_interval")) << c.what;
        EXPECT_FALSE(defaults->objectForKey("oc_interval")) << c.what;
        EXPECT_FALSE(defaults->objectForKey("last_config_time")) << c.what;
        // An empty logged string means no log line is checked for that case.
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
    }

    // The timestamp check's own answer of the wrong kind.
    for (const char* text : {R"({"oc_interval": {"x": 1}, "last_config_time": "later"})", "[]"}) {
        PulseConfig::removeConfigureWithKey("last_oc_reqest_ts");
        hosts.script(std::string(kConfig) + "/v2/get_update_time", {ScriptedHosts::json(text)});
        update();
        EXPECT_FALSE(defaults->objectForKey("oc_interval")) << text;
    }
}
