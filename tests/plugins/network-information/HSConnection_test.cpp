/*
 * Covers the reachability helpers and the network-status plugin on a scripted reachability source.
 * The flag tests map raw flag sets to a status, the link tests map each scripted link to a W3C
 * connection type, and the callback test feeds it bad context pointers. The plugin fixture
 * installs the shared source before registering the plugin, so the plugin reads the scripted link.
 * getConnectionInfo answers with the current type and keeps its callback, which gets one more
 * answer each time the type changes. The app's background and foreground notifications pause and
 * resume that watch.
 */
#include "plugins/network-information/HSConnection.h"

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

using namespace platform::ReachabilityFlag;
using platform::NetworkLink;
using platform::ReachabilitySource;
using platform::ScriptedReachability;
using testing_support::CaptureLog;
using testing_support::PluginCalls;
using testing_support::TestHost;

// Reachable is required; a required connection counts only if it comes on traffic or on demand
// without needing intervention, while the mobile-network flag picks WWAN even when a connection is
// required.
TEST(HSReachabilityTest, StatusAndTypeFromFlags) {
    struct Case {
        std::uint32_t flags;
        NetworkStatus status;
    } cases[] = {
        {0, NetworkStatus::NotReachable},
        {kIsMobileNetwork, NetworkStatus::NotReachable},
        {kReachable, NetworkStatus::ReachableViaWiFi},
        {kReachable | kIsMobileNetwork, NetworkStatus::ReachableViaWWAN},
        {kReachable | kIsMobileNetwork | kConnectionRequired, NetworkStatus::ReachableViaWWAN},
        {kReachable | kConnectionRequired, NetworkStatus::NotReachable},
        {kReachable | kConnectionRequired | kConnectionOnTraffic, NetworkStatus::ReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnDemand, NetworkStatus::ReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnDemand | kInterventionRequired,
         NetworkStatus::NotReachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HSReachability::networkStatusForFlags(c.flags), c.status) << std::hex << c.flags;

    // Local WiFi needs both the reachable and the direct flags; either one alone is not reachable.
    EXPECT_EQ(HSReachability::localWiFiStatusForFlags(kReachable | kIsDirect),
              NetworkStatus::ReachableViaWiFi);
    EXPECT_EQ(HSReachability::localWiFiStatusForFlags(kReachable), NetworkStatus::NotReachable);
    EXPECT_EQ(HSReachability::localWiFiStatusForFlags(kIsDirect), NetworkStatus::NotReachable);
}

TEST(HSReachabilityTest, TypesForEachLinkAndKind) {
    auto source = std::make_shared<ScriptedReachability>(NetworkLink::None);
    // The source is process-wide, so the test clears it again at its end.
    ReachabilitySource::setShared(source);
    auto internet = HSReachability::reachabilityForInternetConnection();
    auto wifi = HSReachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    EXPECT_TRUE(wifi->localWiFiRef());
    EXPECT_FALSE(HSReachability::reachabilityWithHostName(""));
    EXPECT_FALSE(HSReachability::reachabilityWithAddress(nullptr));
    struct Case {
        NetworkLink link;
        const char* type;
        NetworkStatus local;
    } cases[] = {
        {NetworkLink::None, "none", NetworkStatus::NotReachable},
        {NetworkLink::Wireless, "wifi", NetworkStatus::ReachableViaWiFi},
        {NetworkLink::Wired, "wifi", NetworkStatus::NotReachable},
        {NetworkLink::Mobile, "cellular", NetworkStatus::NotReachable},
    };
    for (const auto& c : cases) {
        source->change(c.link);
        EXPECT_EQ(HSConnection::w3cConnectionTypeFor(*internet), c.type);
        EXPECT_EQ(wifi->currentReachabilityStatus(), c.local);
    }
    for (const char* type : {"2g", "3g", "4g", "cellular"})
        EXPECT_TRUE(HSConnection::isCellularConnection(type));
    EXPECT_FALSE(HSConnection::isCellularConnection("wifi"));
    ReachabilitySource::setShared(nullptr);
}

TEST(HSReachabilityTest, CallbackChecksItsContext) {
    CaptureLog log;
    HSReachability::reachabilityCallback(0, nullptr);
    int stranger = 0;
    HSReachability::reachabilityCallback(0, &stranger);
    EXPECT_TRUE(log.contains("info was NULL in ReachabilityCallback"));
    EXPECT_TRUE(log.contains("info was wrong class in ReachabilityCallback"));
}

class HSConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReachabilitySource::setShared(source);
        plugin = static_cast<HSConnection*>(host.registerPlugin(
            std::make_unique<HSConnection>(host.webView()), "HSConnection", "NetworkStatus"));
    }
    void TearDown() override { ReachabilitySource::setShared(nullptr); }

    // Drains queued work, then returns every answer delivered so far to the given callback id,
    // requiring each one to keep the callback open.
    std::vector<std::string> types(const std::string& id) {
        host.drain();
        std::vector<std::string> out;
        for (const auto& r : calls.answers(id)) {
            EXPECT_TRUE(r.keepCallback);
            out.push_back(r.message.get<std::string>());
        }
        return out;
    }

    std::shared_ptr<ScriptedReachability> source =
        std::make_shared<ScriptedReachability>(NetworkLink::Wireless);
    TestHost host;
    PluginCalls calls{host};
    HSConnection* plugin = nullptr;
};

TEST_F(HSConnectionTest, ChangesGoToTheKeptCallbackOnlyWhenTheTypeChanges) {
    // Wired maps to "wifi" like the starting Wireless link, so the type read here is unchanged.
    source->change(NetworkLink::Wired);  // before the page asked: stored, not sent
    EXPECT_EQ(plugin->connectionType(), "wifi");
    const std::string id = calls.send("NetworkStatus", "getConnectionInfo");
    source->change(NetworkLink::Mobile);
    source->change(NetworkLink::None);
    source->change(NetworkLink::Wireless);
    // The first "wifi" is the answer to getConnectionInfo itself; each later one follows a type
    // change.
    EXPECT_EQ(types(id), (std::vector<std::string>{"wifi", "cellular", "none", "wifi"}));
}

TEST_F(HSConnectionTest, BackgroundStopsWatchingAndForegroundRereadsOnlyChanges) {
    const std::string id = calls.send("NetworkStatus", "getConnectionInfo");
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::kApplicationDidEnterBackground);
    source->change(NetworkLink::Mobile);
    source->change(NetworkLink::Wireless);
    center.post(platform::kApplicationWillEnterForeground);  // same type as before: nothing
    EXPECT_EQ(types(id), (std::vector<std::string>{"wifi"}));

    // During the second pause the link ends at None, so foreground sends "none"; types() returns
    // all answers so far, the first "wifi" included.
    center.post(platform::kApplicationDidEnterBackground);
    source->change(NetworkLink::None);
    center.post(platform::kApplicationWillEnterForeground);
    EXPECT_EQ(types(id), (std::vector<std::string>{"wifi", "none"}));
}
