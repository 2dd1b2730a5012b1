// The dashboard in a real browser engine (headless Chromium) over the known history of
// DashboardFixture.h: the numbers the page shows are the fixture's, and its screenshot
// has drawn charts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "DashboardFixture.h"
#include "ServedCollector.h"
#include "support/CaptureLog.h"

namespace fs = std::filesystem;

namespace {

// What a command prints on stdout.
std::string output(const std::string& command) {
    // Reads the pipe in 64 KiB chunks until fread returns 0, so output of any size is kept; if
    // popen fails the result is empty, and the caller's next assert reports the missing text.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

class DashboardInBrowser : public ServedCollector {
  protected:
    void SetUp() override {
        // Both prerequisites are checked before anything is created, so a machine without the
        // browser or the chart package fails with a message naming what to install instead of with
        // an empty page.
        ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0)
            << "chromium is missing (scripts/lib.sh installs it)";
        ASSERT_TRUE(fs::exists(fs::path(PULSE_COLLECTOR_CHARTS_DIR) / "uPlot.iife.min.js"))
            << "the uplot package is missing from " << PULSE_COLLECTOR_CHARTS_DIR
            << " (scripts/lib.sh installs it)";
        // The folder name carries the process id so concurrent runs do not share a database;
        // removing it first discards whatever a run with the same pid left behind.
        dir_ =
            fs::temp_directory_path() / ("pulse-dashboard-browser-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        store_ = std::make_unique<CollectorStore>(dir_ / "collector.db");
        // The store holds the fixture's history before the server starts, so the page's first
        // requests already find data.
        dashboard_fixture::fill(*store_);
        CollectorServer::Options options;
        // This token must equal the token= in the URL that chromium opens; otherwise the page gets
        // the login form and none of the tiles.
        options.dashboardToken = "browser-token";
        options.chartsDir = PULSE_COLLECTOR_CHARTS_DIR;
        serve(options);
    }

    // Chromium, headless, with a profile of its own, told `what` on the dashboard's address.
    std::string chromium(const std::string& what, const std::string& profile) {
        // The tiles' expected figures hold for this app, this range and UTC only; changing from,
        // to or tz changes them.
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) +
                                "/?app=demo-app&from=2026-12-01&to=2026-12-14&tz=UTC"
                                "&token=browser-token";
        // timeout 90 bounds a hung browser, and the virtual time budget lets the page's scripts,
        // fetches and drawing finish before the dump or the screenshot. Each call has its own
        // profile folder under dir_, so the two runs share no profile state.
        return output(
            "timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run"
            " --disable-background-networking --disable-component-update"
            " --disable-sync --hide-scrollbars --user-data-dir='" +
            (dir_ / profile).string() + "' --virtual-time-budget=20000 " + what + " '" + url +
            "' 2>/dev/null");
    }
};

TEST_F(DashboardInBrowser, ShowsTheFixturesNumbersAndDrawsItsCharts) {
    const std::string dom = chromium("--dump-dom", "dom");
    // Checked first so that a page that never got ready fails once, with its whole DOM, rather
    // than six times on the tiles.
    ASSERT_NE(dom.find("data-state=\"ready\""), std::string::npos) << dom;
    const struct {
        const char* tile;
        const char* value;
    } tiles[] = {{"sessions", "6"}, {"new-devices", "3"},    {"peak-active", "2"},
                 {"events", "9"},   {"crash-free", "83.33"}, {"week1-retention", "33.33"}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.tile);
        // The group captures the text from the tile's tag up to the next '<', so a value wrapped
        // in further markup would not match.
        const std::regex shown("id=\"tile-" + std::string(t.tile) + "\">([^<]*)<");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(dom, match, shown)) << dom;
        EXPECT_EQ(match[1], t.value);
    }
    // Three line charts and four bar charts, each a canvas of uPlot's.
    std::ptrdiff_t canvases = 0;
    // Searching again from at + 1 steps past each tag found, so every canvas is counted once.
    for (auto at = dom.find("<canvas"); at != std::string::npos; at = dom.find("<canvas", at + 1)) {
        ++canvases;
    }
    EXPECT_EQ(canvases, 7);
    std::smatch message;
    ASSERT_TRUE(std::regex_search(dom, message, std::regex("id=\"message\">([^<]*)<")));
    EXPECT_EQ(message[1], "") << "the page's message";

    const fs::path shot = fs::path(HS_SCREENSHOT_DIR) / "dashboard.png";
    // The old file is removed first, so the exists check proves that this run wrote one.
    fs::remove(shot);
    chromium("--window-size=1000,1400 --screenshot='" + shot.string() + "'", "shot");
    ASSERT_TRUE(fs::exists(shot));
    // The charts' area (below the header and tiles) as raw RGB: the series colours of the
    // line and bar charts must be there in quantity, not a blank panel.
    const int width = 1000, top = 260, height = 1400 - 260;
    const std::string pixels =
        output("convert '" + shot.string() + "' -crop " + std::to_string(width) + "x" +
               std::to_string(height) + "+0+" + std::to_string(top) + " +repage -depth 8 rgb:-");
    // 1000 * 1140 * 3 = 3420000 bytes; any other size means the screenshot had another size or the
    // conversion failed.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height * 3));
    const auto near = [](const unsigned char* p, int r, int g, int b) {
        // A pixel counts when each channel is within 23 of the target, which tolerates antialiased
        // edges.
        return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
    };
    std::size_t blue = 0, orange = 0, ink = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + i);
        blue += near(p, 0x2a, 0x6f, 0xdb);
        orange += near(p, 0xe0, 0x69, 0x2b);
        // Any pixel whose three channels are all below 128 counts as dark.
        ink += p[0] < 128 && p[1] < 128 && p[2] < 128;
    }
    EXPECT_GT(blue, 5000u) << "bars and lines in the first series colour";
    EXPECT_GT(orange, 200u) << "lines in the second series colour";
    EXPECT_GT(ink, 2000u) << "axes and their labels";
}

}  // namespace
