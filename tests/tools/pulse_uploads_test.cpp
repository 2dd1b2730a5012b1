// Pulse against our collection service over loopback HTTP: the library's own report
// builder, its upload queue and the platform's HTTP client on one side, pulse-collector's
// server and database on the other.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "analytics/PulseTransportFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCollectorConfig = R"({
  "report_policy": 6, "report_interval": 120,
  "online_params": {"greeting": "hello"}, "last_config_time": 1765000000
})";

// The first column of each row, as text.
std::vector<std::string> column(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db;
        sqlite3_close(handle);
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(handle);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return out;
}

// A port on 127.0.0.1 where nothing listens: connections to it are refused at once.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The collector's store behind a switch: while `down` is set it cannot write, as a
// database server that is not there.
class SwitchedStore final : public PulseStore {
  public:
    explicit SwitchedStore(PulseStore& inner) : inner_(inner) {}
    std::atomic<bool> down{true};

    Outcome store(const CollectorEnvelope::Opened& opened, std::int64_t receivedMs) override {
        if (down) throw Unavailable("the database server is down");
        return inner_.store(opened, receivedMs);
    }
    std::vector<AppCount> apps() override { return inner_.apps(); }
    bool hasApp(const std::string& key) override { return inner_.hasApp(key); }
    Summary summary(const std::string& key, const std::vector<std::int64_t>& bounds,
                    std::size_t top) override {
        return inner_.summary(key, bounds, top);
    }
    std::vector<Cohort> retention(const std::string& key,
                                  const std::vector<std::int64_t>& bounds) override {
        return inner_.retention(key, bounds);
    }
    std::vector<std::int64_t> funnel(const std::string& key, const std::vector<std::string>& steps,
                                     std::int64_t fromMs, std::int64_t toMs) override {
        return inner_.funnel(key, steps, fromMs, toMs);
    }

  private:
    PulseStore& inner_;
};

}  // namespace

class PulseUploadsToCollector : public PulseTransportFixture {
  protected:
    bool stubBuilder() const override { return false; }

    void SetUp() override {
        PulseTransportFixture::SetUp();
        PAHttp::setSender({});  // the platform's client, for real
        auto loaded = CollectorConfig::fromText(kCollectorConfig, 1765620000123);
        if (auto* failure = std::get_if<std::string>(&loaded)) FAIL() << *failure;
        config = std::get<CollectorConfig>(std::move(loaded));
        store = std::make_unique<CollectorStore>(db());
    }
    void TearDown() override {
        waitForUploads();
        stopCollector();
        store.reset();
        PulseTransportFixture::TearDown();
    }

    fs::path db() const { return root / "collector.db"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    void startCollector(PulseStore* storeToUse = nullptr) {
        CollectorServer::Options options;
        options.port = port;  // 0: any free port
        options.workers = 2;
        server =
            std::make_unique<CollectorServer>(storeToUse ? *storeToUse : *store, config, options);
        port = server->bind();
        thread = std::thread([this] { server->run(); });
    }
    void stopCollector() {
        if (!server) return;
        server->stop();
        thread.join();
        server.reset();
    }

    CollectorConfig config;
    std::unique_ptr<CollectorStore> store;
    std::unique_ptr<CollectorServer> server;
    std::thread thread;
    int port = 0;
};

TEST_F(PulseUploadsToCollector, ASessionIsStoredAndTheAnswerSteersTheLibrary) {
    startCollector();
    PulseConfig::setCollectorURL(url());
    PulseConfig::setBackupCollectorURL("");
    PulseConfig::setConfigServerURL(url());
    start(1);
    ASSERT_EQ(column(db(), "SELECT count(*) FROM envelopes"), std::vector<std::string>{"1"});
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyInterval);  // the collector's imprint
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 120);
    const std::string session = engine().sessionID();

    record("tap");
    record("tap");
    advance(30);
    resign();
    advance(200);
    activate();  // a new session begins after the interval: everything goes up
    waitForUploads();
    EXPECT_EQ(column(db(), "SELECT count(*) FROM envelopes"), std::vector<std::string>{"2"});
    EXPECT_EQ(column(db(), "SELECT name FROM events WHERE session_id = '" + session + "'"),
              (std::vector<std::string>{"tap", "tap"}));
    EXPECT_EQ(column(db(), "SELECT duration FROM sessions WHERE session_id = '" + session + "'"),
              std::vector<std::string>{"30000"});
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 2);

    // The online configuration comes from the same service.
    Pulse::updateOnlineConfig();
    waitForUploads();
    drain();
    EXPECT_EQ(Pulse::getConfigParams("greeting"), "hello");
}

// A crash found at start is recorded, as the crash handler's file is read, as an error of
// the session it ended; the collector stores it with that session once it is uploaded.
TEST_F(PulseUploadsToCollector, ACrashRecordReachesTheCollector) {
    startCollector();
    PulseConfig::setCollectorURL(url());
    PulseConfig::setBackupCollectorURL("");
    start(1);
    const std::string session = engine().sessionID();
    record("tap");
    PulseApp::shared().setCrashReportEnabled(true);  // the record only: no handlers here
    PulseInternal::setErrorSupportInfo({{"binary_uuid", "0123456789abcdef0123456789abcdef"},
                                        {"cpu_arch", "x86_64"},
                                        {"slide_address", "0x1000"},
                                        {"image_name", "app"},
                                        {"image_base_address", "0x1000"}});
    platform::Notification crash;
    crash.object = std::string("SIGSEGV at 0x0");
    crash.userInfo = {{"callStackSymbols", {"0 app crashHere + 12", "1 app main + 40"}}};
    engine().saveCrashInfo(crash);
    PulseApp::shared().setCrashReportEnabled(false);
    drain();
    advance(200);
    activate();
    waitForUploads();
    const auto contexts =
        column(db(), "SELECT context FROM errors WHERE session_id = '" + session + "'");
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0].rfind("SIGSEGV at 0x0\n", 0), 0u) << contexts[0];
    EXPECT_NE(contexts[0].find("crashHere + 12"), std::string::npos) << contexts[0];
    EXPECT_EQ(column(db(), "SELECT name FROM events WHERE session_id = '" + session + "'"),
              std::vector<std::string>{"tap"});
}

TEST_F(PulseUploadsToCollector, TheBackupTakesWhatTheMainHostRefuses) {
    startCollector();
    PulseConfig::setCollectorURL("http://127.0.0.1:" + std::to_string(closedPort()));
    PulseConfig::setBackupCollectorURL(url());
    start(1);
    EXPECT_EQ(column(db(), "SELECT count(*) FROM envelopes"), std::vector<std::string>{"1"});
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 1);
}

TEST_F(PulseUploadsToCollector, FilesWaitWhileBothHostsAreDownThenGoInOrderOnce) {
    port = closedPort();  // where the collector will listen once it is up
    PulseConfig::setCollectorURL(url());
    PulseConfig::setBackupCollectorURL("http://127.0.0.1:" + std::to_string(closedPort()));
    start(6);                               // the launch envelope cannot go
    Pulse::profileSignInWithPUID("first");  // each account change packs the session so far
    drain();
    advance(5);
    Pulse::profileSignInWithPUID("second");
    drain();
    ASSERT_EQ(PAEnvelopeFiles::list().size(), 3u);

    startCollector();
    advance(121);
    record();
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
    EXPECT_EQ(column(db(), "SELECT serial_num FROM envelopes ORDER BY id"),
              (std::vector<std::string>{"1", "2", "3"}));
}

// The collector answers 503 while its store cannot write: the library keeps the file
// and sends it again once the store is back, and it is stored once.
TEST_F(PulseUploadsToCollector, AnUnavailableStoreLeavesTheFileUntilItIsBack) {
    SwitchedStore switched(*store);
    startCollector(&switched);
    PulseConfig::setCollectorURL(url());
    PulseConfig::setBackupCollectorURL("");
    start(6);  // the launch envelope gets 503
    waitForUploads();
    ASSERT_EQ(PAEnvelopeFiles::list().size(), 1u);
    EXPECT_EQ(column(db(), "SELECT count(*) FROM envelopes"), std::vector<std::string>{"0"});
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);

    switched.down = false;
    advance(121);
    record();
    waitForUploads();
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
    EXPECT_EQ(column(db(), "SELECT serial_num FROM envelopes"), std::vector<std::string>{"1"});
}

TEST_F(PulseUploadsToCollector, AnAnswerOfAnotherTypeLeavesTheFile) {
    httplib::Server other;
    other.Post("/app_logs", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("stored, honestly", "text/plain");
    });
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { other.listen_after_bind(); });
    PulseConfig::setCollectorURL("http://127.0.0.1:" + std::to_string(otherPort));
    PulseConfig::setBackupCollectorURL("");
    start(1);
    other.stop();
    serving.join();
    EXPECT_EQ(PAEnvelopeFiles::list().size(), 1u);
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);
}
