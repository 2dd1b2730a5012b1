#include "platform/Reachability.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/MainLoop.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::ReachabilityFlag;

TEST(Reachability, FlagsForEachLink) {
    struct Case {
        NetworkLink link;
        std::uint32_t internet, local;
    } cases[] = {
        {NetworkLink::None, 0, 0},
        {NetworkLink::Wired, kReachable, 0},
        {NetworkLink::Wireless, kReachable, kReachable | kIsDirect},
        {NetworkLink::Mobile, kReachable | kIsMobileNetwork, 0},
        {NetworkLink::Other, kReachable, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reachabilityFlagsFor(c.link, ReachabilityTarget::Internet), c.internet);
        EXPECT_EQ(reachabilityFlagsFor(c.link, ReachabilityTarget::LocalLink), c.local);
    }
}

TEST(Reachability, SystemSourceAnswersWithoutNetworkManager) {
    auto source = ReachabilitySource::createSystem();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->backend() == "networkmanager" || source->backend() == "gnetworkmonitor");
}

TEST(Reachability, ObserversHearOnlyRealChanges) {
    ScriptedReachability source(NetworkLink::Wireless);
    int calls = 0;
    auto token = source.addObserver([&] { ++calls; });
    source.change(NetworkLink::Wireless);
    EXPECT_EQ(calls, 0);
    source.change(NetworkLink::Mobile);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.flags(ReachabilityTarget::Internet), kReachable | kIsMobileNetwork);
    source.removeObserver(token);
    source.change(NetworkLink::None);
    EXPECT_EQ(calls, 1);
}

class ScriptFile : public ::testing::Test {
  protected:
    fs::path file = fs::temp_directory_path() / ("hs-net-" + std::to_string(::getpid()) + ".json");
    void TearDown() override { fs::remove(file); }
    void write(const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(ScriptFile, PlaysStepsOnceFromTheFirstObserver) {
    write(
        R"([{"type": "wired"}, {"type": "cellular", "delay": 0.02}, {"type": "none", "delay": 0.02}])");
    std::string error;
    auto source = ScriptedReachability::fromFile(file, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->link(), NetworkLink::Wired);
    MainLoop::runFor(0.06);
    EXPECT_EQ(source->link(), NetworkLink::Wired);  // nobody listens yet
    std::vector<NetworkLink> seen;
    source->addObserver([&] { seen.push_back(source->link()); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return seen.size() == 2; }, 5));
    EXPECT_EQ(seen, (std::vector<NetworkLink>{NetworkLink::Mobile, NetworkLink::None}));
}

TEST_F(ScriptFile, RejectsBadScripts) {
    for (const char* text :
         {"", "{}", "[]", R"([{"delay": 1}])", R"([{"type": "lte"}])",
          R"([{"type": "wifi", "delay": -1}])", R"([{"type": "wifi", "delay": "1"}])"}) {
        write(text);
        std::string error;
        EXPECT_FALSE(ScriptedReachability::fromFile(file, &error)) << text;
        EXPECT_NE(error.find(file.string()), std::string::npos);
    }
    std::string error;
    EXPECT_FALSE(ScriptedReachability::fromFile(file.string() + ".missing", &error));
}
