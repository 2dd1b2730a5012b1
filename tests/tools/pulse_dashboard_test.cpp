// The collector's query API over a known history (DashboardFixture.h): the range and zone
// rules, the errors, and who may ask. The figures of each store, JSON and CSV, are checked
// in pulse_stores_test.cpp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CollectorApi.h"
#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "CollectorTestSupport.h"
#include "DashboardFixture.h"
#include "ServedCollector.h"
#include "support/CaptureLog.h"

namespace fs = std::filesystem;
using dashboard_fixture::at;
using platform::Json;

namespace {

// Every folder of this file gets the same prefix, followed by the name given.
fs::path freshDir(const std::string& name) {
    return collector_test::freshDir("pulse-dashboard", name);
}

class DashboardQueries : public ::testing::Test {
  protected:
    // One store serves the whole suite; every test only reads it. The pointers are static so that
    // they outlive each test object.
    static void SetUpTestSuite() {
        dir_ = new fs::path(freshDir("queries"));
        store_ = new CollectorStore(*dir_ / "collector.db");
        dashboard_fixture::fill(*store_);
    }
    // The store is deleted before its folder is removed.
    static void TearDownTestSuite() {
        delete store_;
        fs::remove_all(*dir_);
        delete dir_;
    }
    // Targets here carry no /api/v1 prefix, unlike the HTTP requests of DashboardAccess.
    static CollectorApi::Answer ask(const std::string& target) {
        return collector_test::ask(*store_, target);
    }
    static inline fs::path* dir_ = nullptr;
    static inline CollectorStore* store_ = nullptr;
};

TEST_F(DashboardQueries, BadParametersGetAnError) {
    const struct {
        std::string target;
        int status;
        std::string error;
    } cases[] = {
        {"/apps/demo-app/summary?from=2026-13-01&to=2026-12-14", 400, "from is not a date"},
        {"/apps/demo-app/summary?from=2026-02-30&to=2026-03-01", 400, "from is not a date"},
        {"/apps/demo-app/summary?from=2026-12-01&to=tomorrow", 400, "to is not a date"},
        {"/apps/demo-app/summary?from=2026-12-02&to=2026-12-01", 400, "from is after to"},
        {"/apps/demo-app/summary?from=2020-01-01&to=2026-12-01", 400, "a range of at most"},
        {"/apps/demo-app/summary?tz=Mars/Olympus", 400, "unknown time zone: Mars/Olympus"},
        {"/apps/demo-app/summary?tz=../../etc/passwd", 400, "unknown time zone"},
        {"/apps/demo-app/summary?tz=/etc/localtime", 400, "unknown time zone"},
        {"/apps/demo-app/funnel?steps=a,b,c,d,e,f", 400, "at most 5 funnel steps"},
        {"/apps/demo-app/funnel?steps=a,,b", 400, "a funnel step has no event name"},
        {"/apps/demo-app/funnel", 400, "steps names no event"},
        {"/apps/demo-app/summary?format=xml", 400, "format is json or csv"},
        {"/apps/no-such-app/summary", 404, "no such app: no-such-app"},
        {"/apps/demo-app/nothing", 404, "no such path"},
        {"/elsewhere", 404, "no such path"},
    };
    // 2026-02-30 is well formed but no real day, and it is refused like 2026-13-01. Zone names
    // shaped like file paths must be refused as unknown zones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = ask(c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentType, "application/json");
        // Parsing without exceptions gives a discarded value, not a throw, so a body that is not
        // JSON fails the is_object check and is printed.
        const Json body = Json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.body;
        // rfind at position 0 tests that the error starts with the expected text, so a message may
        // go on, as "a range of at most" does.
        EXPECT_EQ(body.value("error", "").rfind(c.error, 0), 0u) << answer.body;
    }
}

TEST(DashboardDays, LocalDaysStartAtLocalMidnightAcrossClockChanges) {
    const struct {
        const char* zone;
        const char* from;
        const char* to;
        std::vector<std::int64_t> bounds;  // hours after 2026-03-28T00:00Z
    } cases[] = {
        {"UTC", "2026-03-28", "2026-03-29", {0, 24, 48}},
        // Central Europe moves to summer time on Sunday 29 March: a 23-hour day.
        {"Europe/Berlin", "2026-03-28", "2026-03-30", {-1, 23, 46, 70}},
        {"Asia/Kolkata", "2026-03-28", "2026-03-28", {-5, 19}},  // 5:30 ahead
        {"America/New_York", "2026-03-28", "2026-03-28", {4, 28}},
    };
    const std::int64_t base = 1774656000000;  // 2026-03-28T00:00:00Z
    // The process's own zone, at an instant of summer and one of winter.
    const auto offsets = [] {
        std::vector<long> out;
        // Records the process's own UTC offset at two instants; the same pair after the calls
        // shows that dayBounds left the process's zone unchanged.
        for (const std::time_t t : {std::time_t{1782000000}, std::time_t{1796083200}}) {
            std::tm local{};
            ::localtime_r(&t, &local);
            out.push_back(local.tm_gmtoff);
        }
        return out;
    };
    const auto before = offsets();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto bounds = CollectorApi::dayBounds(*CollectorApi::parseDate(c.from),
                                                    *CollectorApi::parseDate(c.to), c.zone);
        ASSERT_TRUE(bounds);
        // A range of n days has n + 1 bounds, the last being the midnight after the last day.
        ASSERT_EQ(bounds->size(), c.bounds.size());
        for (std::size_t i = 0; i < c.bounds.size(); ++i) {
            // Berlin's bounds: midnight of 28 March is 23:00Z the day before (hour -1), of the
            // 29th 23:00Z (23), then after the change to summer time 22:00Z on the 29th (46) and
            // on the 30th (70).
            std::int64_t expected = base + c.bounds[i] * 3600000;
            // Hour -5 gives 19:00Z; 30 minutes earlier, 18:30Z, is local midnight at +5:30.
            if (std::string(c.zone) == "Asia/Kolkata") expected -= 30 * 60000;
            EXPECT_EQ((*bounds)[i], expected) << i;
        }
    }
    // An unknown zone gives an empty result instead of bounds.
    EXPECT_FALSE(CollectorApi::dayBounds(0, 1, "Nowhere/Special"));
    // The zone of the process is left as it was.
    EXPECT_EQ(offsets(), before);
}

// ---- Who may read the API and the dashboard ----

class DashboardAccess : public ServedCollector {
  protected:
    void SetUp() override {
        // The folder is named after the running test, so no two tests share a store.
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        store_ = std::make_unique<CollectorStore>(dir_ / "collector.db");
        dashboard_fixture::fill(*store_);
    }
    // Each test picks its own options, so the server starts in the test body rather than in SetUp.
    void start(CollectorServer::Options options) { serve(options); }
};

TEST_F(DashboardAccess, TheTokenOpensTheApiAndTheDashboard) {
    CollectorServer::Options options;
    options.dashboardToken = "s3cret-t0ken";
    start(options);
    const struct {
        const char* what;
        std::string method, path;
        httplib::Headers headers;
        int status;
        std::string bodyHas;
    } cases[] = {
        {"no token", "GET", "/api/v1/apps", {}, 401, "no dashboard token"},
        {"a wrong bearer token",
         "GET",
         "/api/v1/apps",
         {{"Authorization", "Bearer s3cret"}},
         401,
         "wrong dashboard token"},
        {"a longer one",
         "GET",
         "/api/v1/apps",
         {{"Authorization", "Bearer s3cret-t0ken-"}},
         401,
         "wrong"},
        {"the bearer token",
         "GET",
         "/api/v1/apps",
         {{"Authorization", "Bearer s3cret-t0ken"}},
         200,
         "demo-app"},
        {"the token in the query",
         "GET",
         "/api/v1/apps/demo-app/summary?token=s3cret-t0ken",
         {},
         200,
         "\"days\""},
        {"a wrong one in the query", "GET", "/api/v1/apps?token=x", {}, 401, "wrong"},
        {"the login form's cookie",
         "GET",
         "/api/v1/apps",
         {{"Cookie", "theme=dark; pulse_token=s3cret-t0ken"}},
         200,
         "demo-app"},
        {"the dashboard without it: the form", "GET", "/", {}, 401, "<form"},
        {"the dashboard with it", "GET", "/?token=s3cret-t0ken", {}, 200, "/api/v1"},
        {"an upload needs none", "POST", "/app_logs", {}, 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client client("127.0.0.1", port_);
        // The POST sends the body "x" with the content type "envelope".
        const auto res = c.method == "GET" ? client.Get(c.path, c.headers)
                                           : client.Post(c.path, c.headers, "x", "envelope");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // An empty bodyHas is always found, since find("") returns 0.
        EXPECT_NE(res->body.find(c.bodyHas), std::string::npos) << res->body;
        if (c.status == 401) {
            // Every refusal asks for a bearer token in its header.
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
        }
    }
}

TEST_F(DashboardAccess, WithoutATokenOnlyThisMachineMayLook) {
    // A non-loopback address of this machine, to come from.
    std::string outside;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // Takes the first IPv4 address that does not start with 127.
        for (ifaddrs* a = list; a && outside.empty(); a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                        sizeof text);
            if (std::string(text).rfind("127.", 0) != 0) outside = text;
        }
        ::freeifaddrs(list);
    }
    CollectorServer::Options options;
    // All interfaces are bound only when there is an outside address to reach them from; otherwise
    // only loopback, and the test skips after its loopback checks.
    options.host = outside.empty() ? "127.0.0.1" : "0.0.0.0";
    start(options);
    for (const char* path : {"/api/v1/apps", "/"}) {
        SCOPED_TRACE(path);
        const auto mine = httplib::Client("127.0.0.1", port_).Get(path);
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->status, 200);
        if (outside.empty()) continue;
        const auto theirs = httplib::Client(outside, port_).Get(path);
        ASSERT_TRUE(theirs);
        // Without a token, a read from another address is refused, while the same read over
        // loopback gets 200.
        EXPECT_EQ(theirs->status, 403);
        // An upload stays open to them.
        const auto upload = httplib::Client(outside, port_).Post("/app_logs", "x", "envelope");
        ASSERT_TRUE(upload);
        // 400 means the upload was judged on its body, not refused for where it came from.
        EXPECT_EQ(upload->status, 400);
    }
    // The skip comes last, so the loopback checks have already run.
    if (outside.empty()) GTEST_SKIP() << "no address but loopback to come from";
}

TEST_F(DashboardAccess, ServesTheChartLibraryFromItsFolder) {
    const fs::path charts = dir_ / "charts";
    fs::create_directories(charts);
    // A small file with known contents, so the body can be compared byte for byte.
    std::ofstream(charts / "uPlot.iife.min.js") << "var uPlot = {};";
    CollectorServer::Options options;
    options.chartsDir = charts;
    start(options);
    httplib::Client client("127.0.0.1", port_);
    const auto js = client.Get("/assets/uPlot.iife.min.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    EXPECT_EQ(js->body, "var uPlot = {};");
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
    // The stylesheet is not in the folder, the encoded ../ would name the database one level up,
    // and x does not exist: each must give 404.
    for (const char* path : {"/assets/uPlot.min.css", "/assets/..%2Fcollector.db", "/assets/x"}) {
        const auto missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << path;
    }
}

}  // namespace
