/*
 * Tests location delivery through LocationManager. A ScriptedLocationProvider is either loaded
 * from a JSON list of fixes or fed by hand with push. Loaded scripts play their fixes with per-fix
 * delays on the main loop, and MainLoop::runUntil and runFor drive that playback. Managers get
 * each fix through their didUpdateLocation callback, and a distance filter can drop small moves.
 * The tests also cover which script files are refused and that each refusal's error message names
 * the file.
 */
#include "platform/Location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/MainLoop.h"

namespace fs = std::filesystem;
using namespace platform;

class LocationScript : public ::testing::Test {
  protected:
    fs::path file =
        fs::temp_directory_path() / ("hs-fixes-" + std::to_string(::getpid()) + ".json");
    void TearDown() override { fs::remove(file); }
    void write(const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(LocationScript, PlaysOnceFromTheFirstStartAndKeepsTheLastFix) {
    // The first fix sets every optional field; the next two follow 0.02 s apart, so all three
    // arrive well within the 5 s limit.
    write(R"([{"latitude": 10, "longitude": 20, "altitude": 5, "accuracy": 3, "altitudeAccuracy": 4,
                "heading": 90, "speed": 1.5},
               {"latitude": 10.001, "longitude": 20, "delay": 0.02},
               {"latitude": 10.002, "longitude": 20, "delay": 0.02}])");
    std::string error;
    auto source = ScriptedLocationProvider::fromFile(file, &error);
    ASSERT_TRUE(source) << error;
    LocationManager manager(source);
    std::vector<Location> seen;
    manager.didUpdateLocation = [&](const Location& l, const std::optional<Location>&) {
        seen.push_back(l);
    };
    manager.startUpdatingLocation();
    ASSERT_TRUE(MainLoop::runUntil([&] { return seen.size() == 3; }, 5));
    EXPECT_EQ(seen[0].altitude, 5);
    EXPECT_EQ(seen[0].horizontalAccuracy, 3);
    EXPECT_EQ(seen[0].verticalAccuracy, 4);
    EXPECT_EQ(seen[0].course, 90);
    EXPECT_EQ(seen[0].speed, 1.5);
    // A timestamp well over 1e9 seconds shows it was filled in with a wall-clock time rather than
    // left at zero.
    EXPECT_GT(seen[0].timestamp, 1e9);
    EXPECT_EQ(seen[2].latitude, 10.002);

    // A late client gets the last fix; nothing more is played.
    LocationManager late(source);
    int lateFixes = 0;
    late.didUpdateLocation = [&](const Location& l, const std::optional<Location>&) {
        ++lateFixes;
        EXPECT_EQ(l.latitude, 10.002);
    };
    late.startUpdatingLocation();
    MainLoop::runFor(0.1);
    // The late manager gets exactly one fix, and the first manager gets nothing more.
    EXPECT_EQ(lateFixes, 1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LocationScript, DistanceFilterSkipsSmallMoves) {
    auto source = std::make_shared<ScriptedLocationProvider>();
    LocationManager manager(source);
    manager.setDistanceFilter(10);
    int fixes = 0;
    manager.didUpdateLocation = [&](const Location&, const std::optional<Location>&) { ++fixes; };
    manager.startUpdatingLocation();
    Location l;
    l.latitude = 48.0;
    source->push(l);
    l.latitude = 48.00005;  // about 5.6 m
    source->push(l);
    l.latitude = 48.0002;  // about 22 m from the first
    source->push(l);
    // The first fix is always delivered, the 5.6 m move is dropped, and the 22 m move passes, so
    // two calls in all.
    EXPECT_EQ(fixes, 2);
    // One degree of latitude is 6371000 × π / 180 ≈ 111195 m on a sphere of 6371 km radius.
    EXPECT_NEAR(distanceBetween(Location{.latitude = 0}, Location{.latitude = 1}), 111195, 1);
}

TEST_F(LocationScript, RejectsBadFiles) {
    // An empty list would leave every position request waiting for ever.
    for (const char* text :
         {"", "{}", "[]", "[1]", R"([{"latitude": 1}])", R"([{"latitude": 91, "longitude": 0}])",
          R"([{"latitude": "1", "longitude": 0}])",
          R"([{"latitude": 1, "longitude": 0, "delay": -2}])"}) {
        write(text);
        std::string error;
        EXPECT_FALSE(ScriptedLocationProvider::fromFile(file, &error)) << text;
        // Every refusal message names the file, so a user can tell which script was at fault.
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(ScriptedLocationProvider::fromFile(file.string() + ".missing", &error));
    write("[]");
    // The empty list is refused with a message about having no fixes.
    ScriptedLocationProvider::fromFile(file, &error);
    EXPECT_NE(error.find("no fixes"), std::string::npos) << error;
    write(R"([{"latitude": 1, "longitude": 2}])");
    EXPECT_TRUE(ScriptedLocationProvider::fromFile(file, &error));
}
