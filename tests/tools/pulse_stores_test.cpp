// The collector's stores, SQLite and ClickHouse, over one table of cases: the query
// figures of a known history (DashboardFixture.h) in JSON and CSV, and uploads stored once
// however often they come. Then what only a shared ClickHouse meets: rows of an envelope
// written twice or half, a server that is down or refuses, and batches of many envelopes.
// The ClickHouse cases run a server of their own (ClickHouseServer.h) and are skipped
// where clickhouse-server is not installed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "ClickHouseServer.h"
#include "ClickHouseStore.h"
#include "CollectorApi.h"
#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "CollectorTestSupport.h"
#include "DashboardFixture.h"
#include "support/CaptureLog.h"
#include "support/pulse/TestEnvelope.h"

namespace fs = std::filesystem;
using dashboard_fixture::at;
using platform::Bytes;
using platform::Json;

namespace {

fs::path freshDir(const std::string& name) {
    return collector_test::freshDir("pulse-stores", name);
}

// One server for the whole program, started by the first case that needs it; nothing
// when it is not installed (or does not start: the reason is kept for the skip message).
ClickHouseServer* clickHouse(std::string& why) {
    static std::string failure;
    static std::unique_ptr<ClickHouseServer> server = []() -> std::unique_ptr<ClickHouseServer> {
        if (!ClickHouseServer::program()) {
            failure = "clickhouse-server is not installed (scripts/lib.sh installs it)";
            return nullptr;
        }
        try {
            return std::make_unique<ClickHouseServer>(freshDir("clickhouse"));
        } catch (const std::exception& e) {
            failure = e.what();
            return nullptr;
        }
    }();
    why = failure;
    return server.get();
}

// A database name of the running test's own.
std::string databaseOfTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

enum class Kind { Sqlite, ClickHouse };
void PrintTo(Kind kind, std::ostream* out) {
    *out << (kind == Kind::Sqlite ? "SQLite" : "ClickHouse");
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A collector serving a store on a free port, on a thread of its own.
class Collector {
  public:
    explicit Collector(PulseStore& store) {
        CollectorServer::Options options;
        options.port = 0;
        server_ = std::make_unique<CollectorServer>(store, config_, options);
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~Collector() { stop(); }
    void stop() {
        if (!server_) return;
        server_->stop();
        thread_.join();
        server_.reset();
    }
    httplib::Result post(const Bytes& body) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30, 0);
        return client.Post("/app_logs", text(body), "envelope");
    }

  private:
    CollectorConfig config_;
    std::unique_ptr<CollectorServer> server_;
    std::thread thread_;
    int port_ = 0;
};

class PulseStores : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        dir_ = freshDir(databaseOfTest());
        if (GetParam() == Kind::Sqlite) {
            store_ = std::make_unique<CollectorStore>(dir_ / "collector.db");
            return;
        }
        std::string why;
        ClickHouseServer* server = clickHouse(why);
        if (!server) GTEST_SKIP() << "ClickHouse cases skipped: " << why;
        store_ = std::make_unique<ClickHouseStore>(server->address(databaseOfTest()));
    }
    void TearDown() override {
        store_.reset();
        fs::remove_all(dir_);
    }
    CollectorApi::Answer ask(const std::string& target) {
        return collector_test::ask(*store_, target);
    }

    testing_support::CaptureLog log_;
    fs::path dir_;
    std::unique_ptr<PulseStore> store_;
};

TEST_P(PulseStores, QueryFiguresMatchTheFixture) {
    struct Case {
        const char* what;
        std::string target;
        std::vector<std::pair<std::string, Json>> expected;  // JSON pointer, value
    };
    const std::string app = "/apps/demo-app/";
    const std::string twoWeeks = "from=2026-12-01&to=2026-12-14";
    const std::vector<Case> cases = {
        {"apps with their counts",
         "/apps",
         {{"/apps/0/key", "demo-app"},
          {"/apps/0/devices", 4},
          {"/apps/0/sessions", 7},
          {"/apps/0/events", 9},
          {"/apps/0/envelopes", 6},
          {"/apps/1/key", "other-app"},
          {"/apps/1/sessions", 1}}},
        {"daily figures in UTC",
         app + "summary?" + twoWeeks,
         {{"/tz", "UTC"},
          {"/days/0/date", "2026-12-01"},
          {"/days/0/sessions", 2},
          {"/days/0/active_devices", 2},
          {"/days/0/new_devices", 1},
          {"/days/0/median_session_ms", 45000.0},
          {"/days/0/events", 6},
          {"/days/1/new_devices", 1},
          {"/days/1/median_session_ms", 300000.0},
          {"/days/1/events", 2},
          {"/days/2/new_devices", 1},
          {"/days/7/sessions", 1},
          {"/days/7/new_devices", 0},
          {"/days/13/date", "2026-12-14"},
          {"/days/13/sessions", 0},
          {"/days/13/median_session_ms", 0.0}}},
        {"totals, crash-free sessions, tops and versions",
         app + "summary?" + twoWeeks,
         {{"/totals/sessions", 6},
          {"/totals/crashed_sessions", 1},
          {"/totals/crash_free_sessions_pct", 83.33},
          {"/totals/new_devices", 3},
          {"/totals/events", 9},
          {"/top_events/0/name", "open"},
          {"/top_events/0/count", 4},
          {"/top_events/1/name", "search"},
          {"/top_events/1/count", 3},
          {"/top_events/2/name", "buy"},
          {"/top_events/2/count", 2},
          {"/top_pages/0/name", "home"},
          {"/top_pages/0/count", 6},
          {"/top_pages/1/name", "detail"},
          {"/top_pages/1/count", 1},
          {"/app_versions/0/version", "1.1"},
          {"/app_versions/0/devices", 2},
          {"/app_versions/1/version", "1.0"},
          {"/app_versions/2/version", "2.0"},
          {"/os_versions/0/version", "Linux 13"},
          {"/os_versions/0/devices", 3},
          {"/os_versions/1/version", "Linux 12"},
          {"/os_versions/1/devices", 1}}},
        // A device is new on the day of its first session ever, not its first in range.
        {"a device first seen before the range is not new",
         app + "summary?from=2026-12-01&to=2026-12-01",
         {{"/days/0/active_devices", 2}, {"/days/0/new_devices", 1}}},
        {"nor one first seen on the day before",
         app + "summary?from=2026-12-02&to=2026-12-03",
         {{"/totals/new_devices", 2}, {"/totals/sessions", 2}}},
        {"a range that holds the first session",
         app + "summary?from=2026-11-28&to=2026-12-01",
         {{"/days/0/new_devices", 1}, {"/days/3/new_devices", 1}, {"/totals/new_devices", 2}}},
        // 23:30 UTC on Dec 1 is 00:30 on Dec 2 in Berlin and 18:30 on Dec 1 in New York.
        {"days of a zone east of UTC",
         app + "summary?from=2026-12-01&to=2026-12-02&tz=Europe/Berlin",
         {{"/tz", "Europe/Berlin"},
          {"/days/0/sessions", 1},
          {"/days/0/new_devices", 0},
          {"/days/0/events", 3},
          {"/days/1/sessions", 2},
          {"/days/1/new_devices", 2},
          {"/days/1/events", 5}}},
        {"days of a zone west of UTC",
         app + "summary?from=2026-12-01&to=2026-12-02&tz=America/New_York",
         {{"/days/0/sessions", 2},
          {"/days/0/new_devices", 1},
          {"/days/1/sessions", 1},
          {"/days/1/new_devices", 1}}},
        {"weekly cohorts",
         app + "retention?" + twoWeeks,
         {{"/cohorts/0/week", "2026-12-01"},
          {"/cohorts/0/new_devices", 3},
          {"/cohorts/0/active/0", 3},
          {"/cohorts/0/active/1", 1},
          {"/cohorts/0/active_pct/1", 33.33},
          {"/cohorts/1/week", "2026-12-08"},
          {"/cohorts/1/new_devices", 0},
          {"/cohorts/1/active/0", 0}}},
        {"a funnel in order",
         app + "funnel?steps=open,search,buy&" + twoWeeks,
         {{"/steps/0/event", "open"},
          {"/steps/0/devices", 4},
          {"/steps/1/devices", 2},
          {"/steps/2/event", "buy"},
          {"/steps/2/devices", 1}}},
        // dev-b searched before it opened: only its search then open counts.
        {"a step before the previous one does not count",
         app + "funnel?steps=search,open&" + twoWeeks,
         {{"/steps/0/devices", 3}, {"/steps/1/devices", 1}}},
        {"a funnel without a later step",
         app + "funnel?steps=buy,open&" + twoWeeks,
         {{"/steps/0/devices", 2}, {"/steps/1/devices", 0}}},
        {"a funnel within the range only",
         app + "funnel?steps=open&from=2026-12-02&to=2026-12-02",
         {{"/steps/0/devices", 1}}},
    };
    dashboard_fixture::fill(*store_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.target);
        const auto answer = ask(c.target);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.contentType, "application/json");
        const Json body = Json::parse(answer.body);
        for (const auto& [pointer, value] : c.expected) {
            const Json::json_pointer where(pointer);
            ASSERT_TRUE(body.contains(where)) << pointer << " in " << answer.body;
            EXPECT_EQ(body[where], value) << pointer;
        }
    }
}

TEST_P(PulseStores, CsvHasOneRowPerLine) {
    const struct {
        std::string target, start;
    } cases[] = {
        {"/apps?format=csv", "key,envelopes,devices,sessions,events\r\ndemo-app,6,4,7,9\r\n"},
        {"/apps/demo-app/summary?from=2026-12-01&to=2026-12-02&format=csv",
         "date,active_devices,new_devices,sessions,median_session_ms,events\r\n"
         "2026-12-01,2,1,2,45000.0,6\r\n2026-12-02,1,1,1,300000.0,2\r\n\r\n"
         "sessions,crashed_sessions,crash_free_sessions_pct,new_devices,events\r\n"
         "3,1,66.67,2,8\r\n\r\ntop_events.name,count\r\nopen,3\r\nsearch,3\r\n"},
        {"/apps/demo-app/retention?from=2026-12-01&to=2026-12-14&format=csv",
         "week,new_devices,week_0_pct,week_1_pct\r\n2026-12-01,3,100.0,33.33\r\n2026-12-08,0,,"
         "\r\n"},
        {"/apps/demo-app/funnel?steps=open,search,buy&from=2026-12-01&to=2026-12-14&format=csv",
         "step,event,devices\r\n1,open,4\r\n2,search,2\r\n3,buy,1\r\n"},
    };
    dashboard_fixture::fill(*store_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = ask(c.target);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.contentType, "text/csv; charset=utf-8");
        EXPECT_EQ(answer.body.substr(0, c.start.size()), c.start);
    }
}

TEST_P(PulseStores, UploadsAreAcceptedAndStoredOnce) {
    Collector collector(*store_);
    const Bytes body = collector_test::retriedUpload();
    for (int i = 0; i < 3; ++i) {
        auto res = collector.post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/thrift");
    }
    // Retries that arrive together, on several workers at once.
    const Bytes again = collector_test::concurrentUpload();
    EXPECT_EQ(collector_test::sendTogether(8,
                                           [&](int) {
                                               auto res = collector.post(again);
                                               return res && res->status == 200;
                                           }),
              8);
    collector.stop();  // a request's line is written after its answer
    EXPECT_EQ(log_.count("already stored"), 9u);

    const auto apps = store_->apps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].key, "test-app-key");
    EXPECT_EQ(apps[0].envelopes, 2);
    EXPECT_EQ(apps[0].sessions, 3);
    EXPECT_EQ(apps[0].events, 12);
}

INSTANTIATE_TEST_SUITE_P(Store, PulseStores, ::testing::Values(Kind::Sqlite, Kind::ClickHouse),
                         [](const auto& info) {
                             return info.param == Kind::Sqlite ? "Sqlite" : "ClickHouse";
                         });

// ---- ClickHouse alone ----

class ClickHouseOnly : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server_ = clickHouse(why);
        if (!server_) GTEST_SKIP() << "ClickHouse cases skipped: " << why;
    }
    std::unique_ptr<ClickHouseStore> makeStore(ClickHouseStore::Options options = {}) {
        return std::make_unique<ClickHouseStore>(server_->address(databaseOfTest()), options);
    }
    // Everything the API tells of the fixture's app, as one text.
    static std::string everything(PulseStore& store) {
        std::string out;
        for (const char* target :
             {"/apps", "/apps/demo-app/summary?from=2026-11-20&to=2026-12-14",
              "/apps/demo-app/summary?from=2026-12-01&to=2026-12-02&tz=Europe/Berlin",
              "/apps/demo-app/retention?from=2026-11-23&to=2026-12-20",
              "/apps/demo-app/funnel?steps=open,search,buy&from=2026-12-01&to=2026-12-14"}) {
            const auto answer = collector_test::ask(store, target);
            out += std::to_string(answer.status) + " " + answer.body + "\n";
        }
        return out;
    }

    testing_support::CaptureLog log_;
    ClickHouseServer* server_ = nullptr;
};

// Two collectors that store one upload at once, or an answer lost after the rows were
// written, leave a second complete copy of an envelope's rows; a write that failed half
// way leaves rows without their envelope row. Neither changes a figure.
TEST_F(ClickHouseOnly, EveryEnvelopeCountsOnceWhateverCopiesOfItsRowsThereAre) {
    auto store = makeStore();
    dashboard_fixture::fill(*store);
    const std::string before = everything(*store);
    ASSERT_NE(before.find("\"totals\":{\"sessions\":7,"), std::string::npos) << before;

    const std::string db = databaseOfTest();
    const auto copy = [&](const std::string& table, const std::string& attempt) {
        std::string columns;
        for (std::string rest =
                 store->execute("SELECT name FROM system.columns WHERE database = '" + db +
                                "' AND table = '" + table + "' FORMAT TabSeparated");
             !rest.empty();) {
            const std::string name = rest.substr(0, rest.find('\n'));
            rest.erase(0, name.size() + 1);
            columns += (columns.empty() ? "" : ", ") + (name == "attempt" ? attempt : name);
        }
        store->execute("INSERT INTO " + db + "." + table + " SELECT " + columns + " FROM " + db +
                       "." + table);
    };
    for (const char* table : {"sessions", "events", "errors", "envelopes"}) {
        copy(table, "attempt + 2");  // a second complete attempt
    }
    for (const char* table : {"sessions", "events", "errors"}) {
        copy(table, "attempt + 4");  // a third one that stopped before its envelope rows
    }
    EXPECT_EQ(store->execute("SELECT count() FROM " + db + ".events FORMAT TabSeparated"), "40\n");
    EXPECT_EQ(everything(*store), before);
    // Merged into one row per envelope, they still count once.
    store->execute("OPTIMIZE TABLE " + db + ".envelopes FINAL");
    EXPECT_EQ(everything(*store), before);
}

TEST_F(ClickHouseOnly, ADownOrRefusingServerGets503AndTheUploadCountsOnceWhenItIsBack) {
    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(3, 5), {}));
    {
        // A port held by a socket that does not listen: nobody answers there.
        const int held = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
        const std::unique_ptr<int, void (*)(int*)> closer(new int(held), [](int* fd) {
            ::close(*fd);
            delete fd;
        });
        ClickHouseStore down({"127.0.0.1", ntohs(address.sin_port), "nowhere"});
        Collector collector(down);
        auto res = collector.post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->get_header_value("Retry-After"), "30");
        // The reason, with the database server's address, is logged, not sent.
        EXPECT_EQ(res->body, "storage unavailable, send again later\n");
        const auto api = collector_test::ask(down, "/apps");
        EXPECT_EQ(api.status, 503) << api.body;
        collector.stop();  // a request's line is written after its answer
        EXPECT_TRUE(log_.contains("503") &&
                    log_.contains("storage unavailable: ClickHouse at 127.0.0.1:"));
    }

    // A server that refuses the events: in place of their table a view, which takes no
    // rows.
    const std::string db = databaseOfTest();
    auto admin = makeStore();
    admin->execute("DROP TABLE " + db + ".events");
    admin->execute("CREATE VIEW " + db + ".events AS SELECT 1 AS x");
    auto store = makeStore();
    Collector collector(*store);
    auto res = collector.post(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503) << res->body;
    // The sessions went in before the events failed: they are not counted.
    EXPECT_EQ(store->execute("SELECT count() FROM " + db + ".sessions FORMAT TabSeparated"), "3\n");
    EXPECT_FALSE(store->hasApp("test-app-key"));

    admin->execute("DROP TABLE " + db + ".events");
    admin.reset();
    makeStore();  // makes the missing table again
    for (const char* outcome : {"stored", "already stored"}) {
        res = collector.post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << outcome << ": " << res->body;
    }
    collector.stop();
    EXPECT_EQ(log_.count("already stored"), 1u);
    const auto apps = store->apps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].envelopes, 1);
    EXPECT_EQ(apps[0].sessions, 3);
    EXPECT_EQ(apps[0].events, 15);
}

TEST_F(ClickHouseOnly, EnvelopesThatArriveTogetherShareTheirInserts) {
    ClickHouseStore::Options options;
    options.gatherMs = 1000;
    auto store = makeStore(options);
    Collector collector(*store);
    constexpr int kSenders = 8;  // as many as the collector's workers
    const int accepted = collector_test::sendTogether(kSenders, [&](int i) {
        TestEnvelopeIdentity identity;
        identity.serialNum = i + 1;
        identity.tsSecs += i;
        auto res = collector.post(
            TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 2), identity)));
        return res && res->status == 200;
    });
    EXPECT_EQ(accepted, kSenders);
    // One INSERT per table and batch (sessions, events, errors, envelopes): they all came
    // within the second the first one waited (one batch; two at the most), not 32.
    EXPECT_LE(store->inserts(), 8u);
    EXPECT_EQ(store->apps().at(0).envelopes, kSenders);
}

}  // namespace
