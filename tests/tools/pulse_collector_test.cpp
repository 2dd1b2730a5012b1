/*
 * Tests the collector from end to end over real sockets. The ingestion path is checked from body
 * to stored rows and to the imprinted answer. Also covered: retries and concurrent duplicates,
 * malformed and hostile bodies, HTTP head limits, slow and silent clients, TLS, the
 * online-configuration and share endpoints, and the built program's exit codes and SIGTERM
 * handling. PulseCollector opens a fresh store per test and serves it on a free port. A test that
 * needs other server options stops that server and calls start again. Stored rows are read back
 * through a read-only SQLite connection. The Program class runs the real executable in a child
 * process and reads its output through a pipe.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "CollectorTestSupport.h"
#include "ServedCollector.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTResponse.h"
#include "analytics/util/PADeflated.h"
#include "support/CaptureLog.h"
#include "support/pulse/TestEnvelope.h"

namespace fs = std::filesystem;
using platform::Bytes;
using platform::Json;

namespace {

// Parsed for every served test. The imprint and online_params values returned here are the ones
// the answers below are checked against.
constexpr const char* kConfig = R"({
  "report_policy": 6, "report_interval": 120, "defcon": 1,
  "imprint": {"codex": "1", "b": "2", "A": "1"},
  "online_params": {"greeting": "hello"}, "last_config_time": 1765000000, "oc_interval": 15
})";

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Decodes an envelope answer's body as a PTResponse with the binary protocol.
PTResponse readResponse(const std::string& body) {
    auto buffer = std::make_shared<PTMemoryBuffer>(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    PTBinaryProtocol protocol(buffer);
    PTResponse response;
    response.read(protocol);
    return response;
}

// Deflates a string and returns it as raw bytes in a std::string, ready to be used as an HTTP
// body.
std::string deflated(const std::string& plain) {
    return text(*PADeflated::deflatedData(
        std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())));
}

// A client connection that sends what it is told, when it is told.
class RawClient {
  public:
    // Connects to the loopback address only. A failed connect records a test failure but still
    // builds the object, so later sends fail on their own.
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
        }
        timeval timeout{15, 0};
        // A receive timeout of 15 s bounds readAll when the server never closes the connection.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { ::close(fd_); }
    int fd() const { return fd_; }
    void send(const std::string& bytes) { ASSERT_TRUE(trySend(bytes)); }
    // False once the server has closed the connection.
    bool trySend(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into a short result
        // instead of a SIGPIPE that would kill the test process.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes (or the receive timeout).
    std::string readAll() {
        std::string out;
        char chunk[4096];
        // Stops on the server's close (0) or on an error, including the receive timeout.
        for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) out.append(chunk, n);
        return out;
    }

  private:
    int fd_ = -1;
};

constexpr const char* kPostLine = "POST /app_logs HTTP/1.1\r\n";

// The header lines of an upload, and the blank line.
std::string postHeaders(std::size_t length, const std::string& connection = "close") {
    // Every upload gets the same envelope headers. With the default "close", readAll returns once
    // the single answer has been sent.
    return "Host: 127.0.0.1\r\nContent-Type: envelope\r\nMsg-Type: envelope\r\nConnection: " +
           connection + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string postHead(std::size_t length, const std::string& connection = "close") {
    return kPostLine + postHeaders(length, connection);
}

class Database {
  public:
    // Read-only, so checks never take a write lock from the running server.
    explicit Database(const fs::path& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Database() { sqlite3_close(db_); }
    // The first column of the first row, as text ("" for none).
    std::string value(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_);
            return out;
        }
        // A query with no row, or one whose first column is NULL, leaves the result empty.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    int count(const std::string& table) {
        return std::stoi(value("SELECT count(*) FROM " + table));
    }

  private:
    sqlite3* db_ = nullptr;
};

class PulseCollector : public ServedCollector {
  protected:
    void SetUp() override {
        // The folder is named after the current test, so tests never share a database file.
        dir_ = collector_test::freshDir(
            "pulse-collector", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        start();
    }
    void start(CollectorServer::Options options = {}) {
        // Always parses kConfig. The second argument is a fixed value handed to fromText.
        config_ = std::get<CollectorConfig>(CollectorConfig::fromText(kConfig, 1765620000123));
        // The store is created before serve, which needs *store_.
        store_ = std::make_unique<CollectorStore>(db());
        serve(options);
    }
    void stopServer() {
        stopServing();
        store_.reset();
    }

    fs::path db() const { return dir_ / "collector.db"; }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", port_);
        // A 20 s read timeout outlasts the server's own deadlines in the slow-client tests.
        c.set_read_timeout(20, 0);
        return c;
    }
    httplib::Result post(const Bytes& body, const std::string& path = "/app_logs") {
        return client().Post(path.c_str(), text(body), "envelope");
    }
};

TEST_F(PulseCollector, StoresAnEnvelopesRecordsAndAnswersWithTheImprint) {
    // The same sample goes through both the plain and the encrypted path. The serial numbers
    // differ (1 and 2), which the guid and checksum include.
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        TestEnvelopeIdentity identity;
        identity.encrypt = encrypt;
        identity.serialNum = encrypt ? 2 : 1;
        const PTEnvelope envelope = TestEnvelope::make(TestEnvelope::sampleEntry(3, 5), identity);
        auto res = post(TestEnvelope::bytes(envelope));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/thrift");

        const PTResponse response = readResponse(res->body);
        EXPECT_EQ(response.resp_code(), 1);
        ASSERT_TRUE(response.imprint());
        const auto& properties = *response.imprint()->property();
        EXPECT_EQ(properties.at("report_policy").value(), "6");
        EXPECT_EQ(properties.at("report_interval").value(), "120");
        EXPECT_EQ(properties.at("defcon").value(), "1");
        EXPECT_EQ(properties.at("codex").value(), "1");
        EXPECT_TRUE(PulseThrift::validateImprintChecksum(response.imprint()));

        Database database(db());
        // Restricts each count to the rows of this envelope, since the plain pass has already
        // stored rows in the same database.
        const std::string where = " WHERE envelope_id = (SELECT id FROM envelopes WHERE guid = '" +
                                  *envelope.guid() + "')";
        EXPECT_EQ(
            database.value("SELECT codex FROM envelopes WHERE guid = '" + *envelope.guid() + "'"),
            encrypt ? "1" : "0");
        // sampleEntry(3, 5) gives 3 sessions, 3 × 5 = 15 events, and one error, from session s0.
        EXPECT_EQ(database.value("SELECT count(*) FROM sessions" + where), "3");
        EXPECT_EQ(database.value("SELECT count(*) FROM events" + where), "15");
        EXPECT_EQ(database.value("SELECT count(*) FROM errors" + where), "1");
        EXPECT_EQ(database.value("SELECT context FROM errors" + where), "crash: SIGSEGV");
        EXPECT_EQ(database.value("SELECT model || ' ' || os || ' ' || resolution_width || ' ' || "
                                 "app_key || ' ' || channel FROM device_values" +
                                 where),
                  "x86_64 Linux 1920 test-app-key test");
        // 1765620060003 is base + 60000 + 3, so this is session s1's event 3, named "event3" with
        // the label "label 3".
        EXPECT_EQ(database.value("SELECT properties FROM events" + where +
                                 " AND session_id = 's1' AND ts = 1765620060003"),
                  R"({"event3":"label 3"})");
        EXPECT_EQ(database.value(
                      "SELECT group_concat(page_name || ':' || duration, ',') FROM "
                      "(SELECT page_name, pages.duration AS duration FROM pages JOIN sessions ON "
                      "sessions.id = pages.session_row" +
                      where + " AND session_id = 's2' ORDER BY position)"),
                  "home:10000,settings:20000");
    }
    // The log line for a request is written after its answer, so the log is checked only once the
    // server has stopped.
    stopServer();  // a request's line is written after its answer
    EXPECT_TRUE(log_.contains("POST /app_logs 200"));
}

TEST_F(PulseCollector, ARetriedEnvelopeIsAcceptedAndStoredOnce) {
    // The same bytes three times: the two repeats must still get an accepted answer (code 1), and
    // nothing more is stored.
    const Bytes body = collector_test::retriedUpload();
    for (int i = 0; i < 3; ++i) {
        auto res = post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(readResponse(res->body).resp_code(), 1);
    }
    // Retries that arrive together, on several workers at once.
    const Bytes again = collector_test::concurrentUpload();
    // All 8 threads post the same second envelope at once. Every one must be accepted even though
    // only one of them stores it.
    EXPECT_EQ(collector_test::sendTogether(8,
                                           [&](int) {
                                               auto res = post(again);
                                               return res && res->status == 200 &&
                                                      readResponse(res->body).resp_code() == 1;
                                           }),
              8);

    Database database(db());
    // Two distinct envelopes: 2 + 1 sessions and 2×4 + 1×4 = 12 events, with one device row per
    // envelope.
    EXPECT_EQ(database.count("envelopes"), 2);
    EXPECT_EQ(database.count("sessions"), 3);
    EXPECT_EQ(database.count("events"), 12);
    EXPECT_EQ(database.count("device_values"), 2);
    stopServer();  // a request's line is written after its answer
    // Nine duplicates in all: the 2 repeats of the first envelope plus 7 of the 8 concurrent
    // posts.
    EXPECT_EQ(log_.count("already stored"), 9u);
}

TEST_F(PulseCollector, BadBodiesAreRefusedWithAReasonAndNothingIsStored) {
    const PTUALogEntry entry = TestEnvelope::sampleEntry(1, 3);
    const PTEnvelope good = TestEnvelope::make(entry, {});
    const Bytes goodBytes = TestEnvelope::bytes(good);
    const Bytes serialised = TestEnvelope::serialise(entry);
    const auto length = static_cast<std::int32_t>(serialised.size());

    // The checksum is made again after the signature changes, so the only fault left is the
    // mismatch between the signature and the guid.
    PTEnvelope otherSignature = good;  // a signature the guid was not made with
    otherSignature.setSignature(std::string(64, 'a'));
    otherSignature.setChecksum(TestEnvelope::checksum(otherSignature));
    PTEnvelope badChecksum = good;
    badChecksum.setChecksum(std::string(32, '0'));
    PTEnvelope swappedEntity = good;  // the entity of another report
    // Takes the entity of a two-session report. The guid, length and checksum stay those of the
    // one-session envelope.
    swappedEntity.setEntity(*TestEnvelope::make(TestEnvelope::sampleEntry(2, 3), {}).entity());
    PTEnvelope upperHex = good;
    std::string upper = *good.guid();
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    upperHex.setGuid(upper);
    // Only the letter case changes. The checksum is made again so that the first failure is the
    // guid's format.
    upperHex.setChecksum(TestEnvelope::checksum(upperHex));
    PTEnvelope noGuid = good;
    noGuid.unsetGuid();

    TestEnvelopeIdentity wrongKey;
    wrongKey.encrypt = true;
    // 16 fixed bytes in place of the key taken from the signature, so the collector's decryption
    // fails.
    wrongKey.cipherKey = Bytes(16, 0x42);
    TestEnvelopeIdentity plain;
    Bytes noise(4000);
    // Bytes in 0..250 that do not form an envelope record.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);

    const struct {
        const char* name;
        Bytes body;
        int status;
        const char* reason;
    } cases[] = {
        {"empty", {}, 400, "empty body"},
        {"garbage", noise, 400, "malformed: "},
        {"truncated", Bytes(goodBytes.begin(), goodBytes.begin() + goodBytes.size() / 2), 400,
         "malformed: not an envelope record"},
        {"trailing bytes",
         [&] {
             Bytes b = goodBytes;
             b.push_back(0);
             return b;
         }(),
         400, "malformed: 1 bytes follow the envelope record"},
        {"missing guid", TestEnvelope::bytes(noGuid), 400, "missing-field: "},
        {"oversized", Bytes(9u << 20, 'x'), 413, ""},
        {"wrong signature", TestEnvelope::bytes(otherSignature), 400,
         "guid-mismatch: the guid does not carry the signature"},
        {"wrong checksum", TestEnvelope::bytes(badChecksum), 400, "checksum-mismatch: "},
        {"swapped entity", TestEnvelope::bytes(swappedEntity), 400,
         "guid-mismatch: the guid does not match the entity's digest"},
        {"uppercase guid", TestEnvelope::bytes(upperHex), 400,
         "bad-field: the guid is not 64 lowercase hex digits"},
        {"wrong key", TestEnvelope::bytes(TestEnvelope::make(entry, wrongKey)), 400,
         "decrypt-failed: "},
        {"zip bomb", TestEnvelope::bytes(TestEnvelope::wrap(Bytes(64u << 20, 0), 1 << 20, plain)),
         400, "inflate-failed: the entity does not inflate: inflates past 1048576 bytes"},
        {"short length", TestEnvelope::bytes(TestEnvelope::wrap(serialised, length - 1, plain)),
         400, "inflate-failed: "},
        {"long length", TestEnvelope::bytes(TestEnvelope::wrap(serialised, length + 5, plain)), 400,
         "length-mismatch: "},
        {"garbage inside", TestEnvelope::bytes(TestEnvelope::wrap(noise, 4000, plain)), 400,
         "entry-malformed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = post(c.body);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
        // rfind(prefix, 0) == 0 checks that the body starts with the reason.
        EXPECT_EQ(res->body.rfind(c.reason, 0), 0u) << res->body;
        // Each case opens a new read-only connection, so it sees everything committed so far.
        Database database(db());
        EXPECT_EQ(database.count("envelopes"), 0);
        EXPECT_EQ(database.count("sessions"), 0);
        EXPECT_EQ(database.count("events"), 0);
    }
    // A body the server inflates itself ("Content-Encoding") is bounded after inflating.
    const std::string bomb = deflated(std::string(64u << 20, '\0'));
    for (const char* path : {"/app_logs", "/v2/check_config_update"}) {
        auto res = client().Post(path, {{"Content-Encoding", "deflate"}}, bomb, "envelope");
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 413) << path;
        EXPECT_EQ(res->body.rfind("body over ", 0), 0u) << res->body;
    }
    EXPECT_EQ(Database(db()).count("envelopes"), 0);

    // The server stays up and takes the next good envelope.
    auto res = post(goodBytes);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Database(db()).count("envelopes"), 1);
    stopServer();  // a request's line is written after its answer
    EXPECT_TRUE(log_.contains("POST /app_logs 400"));
    EXPECT_TRUE(log_.contains("POST /app_logs 413"));
}

TEST_F(PulseCollector, ASlowClientIsDroppedWhileOthersAreServed) {
    // This test needs short deadlines, so the server started by SetUp is replaced.
    stopServer();
    CollectorServer::Options options;
    options.timeoutSeconds = 2;
    options.bodyDeadlineSeconds = 1;
    options.headDeadlineSeconds = 1;
    options.workers = 4;
    start(options);

    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 1), {}));
    // Five connections held at different stages, plus the normal post below, on a server with 4
    // workers.
    RawClient silent(port_), slowHead(port_), slowBody(port_), trickle(port_), headTrickle(port_);
    // The head is left unfinished and then nothing more is sent, so the 2 s idle timeout applies.
    slowHead.send(std::string(kPostLine) + "Host: 127.0.0.1\r\n");
    // A header line every 200 ms: never idle for the timeout, but past the head's deadline.
    headTrickle.send(kPostLine);
    std::thread headTrickler([&] {
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!headTrickle.trySend("X-Line: " + std::to_string(i) + "\r\n")) break;
        }
    });
    // A complete head and then 10 body bytes, then silence.
    slowBody.send(postHead(body.size()) + text(body).substr(0, 10));
    // A byte every 200 ms: never idle for the timeout, but past the deadline.
    trickle.send(postHead(body.size()));
    std::thread trickler([&] {
        for (std::size_t i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // 15 bytes over about 3 s: no gap reaches the 2 s idle timeout, but the 1 s body
            // deadline passes. The loop ends early once the server closes.
            if (!trickle.trySend(text(body).substr(i, 1))) break;
        }
    });

    // Must succeed while all five slow connections are open.
    auto res = post(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // The idle connections are closed without a success answer. Only the trickling ones get an
    // explicit 408.
    EXPECT_EQ(slowHead.readAll().find("200 OK"), std::string::npos);
    const std::string answer = slowBody.readAll();
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
    trickler.join();
    const std::string trickled = trickle.readAll();
    EXPECT_EQ(trickled.rfind("HTTP/1.1 408", 0), 0u) << trickled;
    EXPECT_NE(trickled.find("body not sent within 1 s"), std::string::npos) << trickled;
    headTrickler.join();
    const std::string headTrickled = headTrickle.readAll();
    EXPECT_EQ(headTrickled.rfind("HTTP/1.1 408", 0), 0u) << headTrickled;
    EXPECT_NE(headTrickled.find("request head not sent within 1 s"), std::string::npos)
        << headTrickled;
    // A connection that never sent a byte gets no answer at all.
    EXPECT_EQ(silent.readAll(), "");  // closed without an answer
    EXPECT_EQ(Database(db()).count("envelopes"), 1);
    // Posts the same envelope again. It is accepted, and it was not stored twice above.
    EXPECT_EQ(post(body)->status, 200);
}

TEST_F(PulseCollector, RequestHeadsOutsideTheLimitsAreRefused) {
    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 1), {}));
    const std::string start = std::string(kPostLine) + "Host: 127.0.0.1\r\n";
    std::string wide, many;
    // 50 lines of about 1014 bytes come to over 50 KB, well past the 32768-byte head limit.
    for (int i = 0; i < 50; ++i)
        wide += "X-Wide-" + std::to_string(i) + ": " + std::string(1000, 'w') + "\r\n";
    // 120 short lines: under the size limit but over the 100-line limit.
    for (int i = 0; i < 120; ++i) many += "X-Many-" + std::to_string(i) + ": m\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* answer;
        const char* reason;
    } cases[] = {
        {"head over its size", start + wide + "\r\n", "HTTP/1.1 431",
         "request head over 32768 bytes"},
        {"head without an end", start + wide, "HTTP/1.1 431", "request head over 32768 bytes"},
        {"too many header lines", start + many + "\r\n", "HTTP/1.1 431",
         "more than 100 header lines"},
        {"two lengths", start + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 400", "more than one Content-Length header"},
        {"two differing lengths", start + "Content-Length: 5\r\nContent-Length: 0\r\n\r\nhello",
         "HTTP/1.1 400", "more than one Content-Length header"},
        {"a list as length", start + "Content-Length: 5, 5\r\n\r\nhello", "HTTP/1.1 400",
         "Content-Length is not a number"},
        {"length beside chunks",
         start + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 400", "Content-Length beside Transfer-Encoding"},
        {"space before the colon", start + "Content-Length : 5\r\n\r\nhello", "HTTP/1.1 400",
         "white space before a header's colon"},
        {"expecting a body over the limit",
         start + "Expect: 100-continue\r\nContent-Length: " + std::to_string(9u << 20) + "\r\n\r\n",
         "HTTP/1.1 413", "body over 8388608 bytes"},
        {"expecting a body over the path's limit",
         "POST /v2/get_update_time HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: " +
             std::to_string(2u << 20) + "\r\n\r\n",
         "HTTP/1.1 413", "body over 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient raw(port_);
        raw.trySend(c.request);  // the server may stop reading once it has answered
        const std::string answer = raw.readAll();
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer.substr(0, 200);
        // Every refusal closes the connection.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }

    // Within the limit, "Expect: 100-continue" gets its go-ahead and the body is taken.
    RawClient expecting(port_);
    expecting.send(
        "POST /app_logs HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
    std::string go(25, '\0');
    // The 25 bytes are exactly "HTTP/1.1 100 Continue" plus two CRLFs. MSG_WAITALL waits until all
    // of them have arrived.
    ASSERT_EQ(::recv(expecting.fd(), go.data(), go.size(), MSG_WAITALL), 25);
    EXPECT_EQ(go, "HTTP/1.1 100 Continue\r\n\r\n");
    expecting.send(text(body));
    const std::string accepted = expecting.readAll();
    // Had a second go-ahead been sent, the answer would begin with 100 instead of 200.
    EXPECT_EQ(accepted.rfind("HTTP/1.1 200 OK", 0), 0u) << accepted;  // no second go-ahead

    // Requests on a kept connection, the second sent with the first, are answered in turn;
    // a POST without a length has an empty body.
    RawClient kept(port_);
    // Both requests go in a single send. The second has no Content-Length, so its body is empty
    // and it is refused as an empty body.
    kept.send(postHead(body.size(), "keep-alive") + text(body) + kPostLine +
              "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string both = kept.readAll();
    EXPECT_EQ(both.rfind("HTTP/1.1 200 OK", 0), 0u) << both;
    EXPECT_NE(both.find("HTTP/1.1 400 Bad Request"), std::string::npos) << both;
    EXPECT_NE(both.find("empty body"), std::string::npos) << both;
    // The first request of the kept connection stores the same envelope as the Expect request, so
    // only one row exists.
    EXPECT_EQ(Database(db()).count("envelopes"), 1);
    stopServer();  // a request's line is written after its answer
    EXPECT_TRUE(log_.contains("POST /app_logs 431"));
    EXPECT_TRUE(log_.contains("POST /app_logs 400 0 bytes"));
}

TEST_F(PulseCollector, SilentAndSlowConnectionsHoldNoWorker) {
    stopServer();
    CollectorServer::Options options;
    // Two workers against 17 held connections, below.
    options.workers = 2;
    start(options);
    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 1), {}));

    // More connections than workers: silent ones, ones with half a head or half a body,
    // and ones sending a header line every 50 ms.
    std::vector<std::unique_ptr<RawClient>> silent, halfHead, halfBody, trickling;
    // Silent connections send nothing.
    for (int i = 0; i < 6; ++i) silent.push_back(std::make_unique<RawClient>(port_));
    for (int i = 0; i < 4; ++i) {
        halfHead.push_back(std::make_unique<RawClient>(port_));
        halfHead.back()->send(std::string(kPostLine) + "X-Half: 1\r\n");
    }
    for (int i = 0; i < 4; ++i) {
        halfBody.push_back(std::make_unique<RawClient>(port_));
        halfBody.back()->send(postHead(body.size()) + text(body).substr(0, body.size() / 2));
    }
    for (int i = 0; i < 3; ++i) {
        trickling.push_back(std::make_unique<RawClient>(port_));
        trickling.back()->send(kPostLine);
    }
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        // Every 50 ms, one header line to each trickling connection, until trickle is cleared.
        for (int line = 0; trickle; ++line) {
            for (auto& t : trickling) t->trySend("X-Line: " + std::to_string(line) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // These three posts must be served while every held connection stays open.
    for (int i = 0; i < 3; ++i) {
        auto res = post(body);
        EXPECT_TRUE(res && res->status == 200);
    }
    trickle = false;
    trickler.join();
    // The waiting connections were still open, and are answered once their heads are done.
    for (auto& c : halfHead) c->send(postHeaders(body.size()) + text(body));
    for (auto& c : trickling) c->send(postHeaders(body.size()) + text(body));
    for (auto& c : halfBody) c->send(text(body).substr(body.size() / 2));
    for (auto* group : {&halfHead, &halfBody, &trickling}) {
        for (auto& c : *group) {
            const std::string answer = c->readAll();
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
        }
    }
    // Every completed upload sends the same envelope, so the store keeps a single row.
    EXPECT_EQ(Database(db()).count("envelopes"), 1);
}

TEST_F(PulseCollector, ServesHttpsWithTheGivenCertificate) {
    const fs::path cert = dir_ / "cert.pem", key = dir_ / "key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
        "-nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
        key.string() + " -out " + cert.string() + " 2>/dev/null";
    // The certificate is made at run time. Without an openssl program the test is skipped, not
    // failed.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no openssl program";
    stopServer();
    CollectorServer::Options options;
    options.tlsCert = cert;
    options.tlsKey = key;
    start(options);

    httplib::SSLClient tls("127.0.0.1", port_);
    // The certificate is self-signed, so the client does not verify it.
    tls.enable_server_certificate_verification(false);
    tls.set_keep_alive(true);  // the second request comes on the same connection
    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 2), {}));
    for (int i = 0; i < 2; ++i) {
        auto res = tls.Post("/app_logs", text(body), "envelope");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(readResponse(res->body).resp_code(), 1);
    }
    // The two posts send the same envelope, so only one row is stored.
    EXPECT_EQ(Database(db()).count("envelopes"), 1);
    // A plain HTTP client gets no result from the TLS port.
    EXPECT_FALSE(client().Post("/app_logs", text(body), "envelope"));  // plain HTTP is not spoken
}

TEST_F(PulseCollector, AnswersTheOnlineConfigurationAndShareRequests) {
    auto updateTime =
        client().Post("/v2/get_update_time", deflated(R"({"appkey":"k","app_version":"1.2"})"),
                      "application/json");
    ASSERT_TRUE(updateTime);
    EXPECT_EQ(updateTime->status, 200);
    EXPECT_EQ(updateTime->get_header_value("Content-Type"), "application/json");
    // Both values come from kConfig.
    EXPECT_EQ(Json::parse(updateTime->body),
              Json::parse(R"({"last_config_time":1765000000,"oc_interval":15})"));

    // The download's fields are JSON, URL-encoded, then deflated.
    auto download = [&](const std::string& fields) {
        return client().Post("/v2/check_config_update", deflated(fields), "application/json");
    };
    // As the library sends it: the compression named in "Content-Encoding".
    auto encoded =
        client().Post("/v2/check_config_update", {{"Content-Encoding", "deflate"}},
                      deflated(R"({"last_config_time":1765000000})"), "application/json");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->status, 200);
    EXPECT_EQ(Json::parse(encoded->body), Json::parse(R"({"config_update":"No"})"));
    // The URL-encoded form, inflated by the server's own code. This request carries no
    // last_config_time, so the answer is "Yes" with the full configuration.
    auto fresh = download("%7B%22appkey%22%3A%22k%22%2C%22type%22%3A%22online_config%22%7D");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
    EXPECT_EQ(Json::parse(fresh->body),
              Json::parse(R"({"config_update":"Yes","online_params":{"greeting":"hello"},
                  "report_policy":6,"report_interval":120,"oc_interval":15,
                  "last_config_time":1765000000})"));
    // Plain JSON, not URL-encoded. Its last_config_time equals the configuration's, so the answer
    // is "No".
    auto current = download(R"({"appkey":"k","last_config_time":1765000000})");
    ASSERT_TRUE(current);
    EXPECT_EQ(Json::parse(current->body), Json::parse(R"({"config_update":"No"})"));

    for (const char* path : {"/v2/get_update_time", "/v2/check_config_update"}) {
        auto bad = client().Post(path, "not deflated", "application/json");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << path;
        // Inflates correctly but is not a JSON object: "[1, 2" is not even complete JSON.
        auto notJson = client().Post(path, deflated("[1, 2"), "application/json");
        ASSERT_TRUE(notJson);
        EXPECT_EQ(notJson->status, 400) << path;
        EXPECT_EQ(notJson->body, "body is not a JSON object\n");
    }

    // Comma-separated lists in the query are accepted. Only a missing platform is refused, as the
    // last request shows.
    auto share = client().Get(
        "/share/api/k/?deviceid=d,02:00:00:00:00:00&idtype=sharedudid,mac"
        "&platform=sina,qq&channel=3&version=3.6.5&usid=,&date=1765620000");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->status, 200);
    EXPECT_EQ(Json::parse(share->body)["success"], "ok");
    auto sharePost = client().Post("/share/api/k/?platform=sina", "data=%7B%7D",
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(sharePost);
    EXPECT_EQ(sharePost->status, 200);
    auto noPlatform = client().Get("/share/api/k/?channel=3");
    ASSERT_TRUE(noPlatform);
    EXPECT_EQ(noPlatform->status, 400);
}

TEST(PulseCollectorConfig, ChecksItsValuesAndSignsTheImprintAsTheLibraryVerifiesIt) {
    // Each is refused with an error text: not an object, incomplete JSON, an out-of-range value,
    // or a field of the wrong type.
    for (const char* bad :
         {"[]", "{", R"({"report_policy": 5})", R"({"report_interval": 30})", R"({"defcon": 4})",
          R"({"imprint": {"codex": 1}})", R"({"online_params": "x"})"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(CollectorConfig::fromText(bad, 0))) << bad;
    }
    const auto config = std::get<CollectorConfig>(
        CollectorConfig::fromText(R"({"imprint": {"b": "2", "A": "1", "gone": null}})", 7000));
    const PTImprint& imprint = *config.imprint();
    // A null imprint value gives a property whose value is not set. The checksum still validates
    // with it.
    EXPECT_FALSE(imprint.property()->at("gone").valueIsSet());
    EXPECT_TRUE(PulseThrift::validateImprintChecksum(imprint));

    // Without a configuration: accepted, no imprint, nothing to update.
    const CollectorConfig none;
    auto buffer = std::make_shared<PTMemoryBuffer>(none.acceptedResponse());
    PTBinaryProtocol protocol(buffer);
    PTResponse response;
    response.read(protocol);
    EXPECT_EQ(response.resp_code(), 1);
    EXPECT_FALSE(response.imprintIsSet());
    // Without a configuration, the update-time answer is an empty object.
    EXPECT_EQ(none.updateTimeAnswer(), Json::object());
    EXPECT_EQ(none.configUpdateAnswer(Json()), Json::parse(R"({"config_update":"No"})"));
}

// The program in a child process, its stdout and stderr read through one pipe.
class Program {
  public:
    // The child's stdout and stderr both go to the pipe's write end, so text() holds both streams
    // interleaved.
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) ADD_FAILURE() << "pipe";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            // PULSE_COLLECTOR is both argv[0] and the path executed. The args vector outlives
            // execv because the child either replaces itself or exits.
            std::vector<char*> argv{const_cast<char*>(PULSE_COLLECTOR)};
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(PULSE_COLLECTOR, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~Program() {
        // status_ is still -1 only if wait was never called. The child is then killed and reaped
        // so that it does not outlive the test.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (output_) std::fclose(output_);
    }
    // Reads lines until one matches; the first group, or "" at the end of the output.
    std::string awaitLine(const std::regex& pattern) {
        char line[1024];
        // Lines longer than 1023 characters are read in pieces, and a pattern is matched against
        // each piece separately.
        while (std::fgets(line, sizeof line, output_)) {
            text_ += line;
            std::cmatch match;
            if (std::regex_search(line, match, pattern)) return match[1];
        }
        return "";
    }
    // The exit status once it has ended (-1 when it did not exit), with all its output.
    int wait() {
        char line[1024];
        while (std::fgets(line, sizeof line, output_)) text_ += line;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A child that did not exit normally, for example one killed by a signal, gets 1000, which
        // no exit code can equal.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        return status_;
    }
    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string text_;
    int status_ = -1;
};

TEST(PulseCollectorProgram, ExitsWithTheDocumentedStatusOnBadUsageAndUnusableFiles) {
    const fs::path dir =
        fs::temp_directory_path() / ("pulse-collector-usage-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A report_policy of 7 is outside the allowed set, so --config with this file must fail.
    std::ofstream(dir / "bad.json") << R"({"report_policy": 7})";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: pulse-collector"},
        {{"--bogus"}, 2, "unknown argument --bogus"},
        {{"--listen", "8080"}, 2, "--listen wants HOST:PORT"},
        {{"--workers", "0"}, 2, "--workers wants a number"},
        {{"--dashboard-token", ""}, 2, "--dashboard-token wants a token"},
        {{"--dashboard-token"}, 2, "--dashboard-token needs a value"},
        {{"--tls-cert", "c.pem"}, 2, "--tls-cert and --tls-key go together"},
        {{"--config", (dir / "bad.json").string()}, 2, "\"report_policy\" must be 0, 1, 6 or 8"},
        {{"--config", (dir / "missing.json").string()}, 2, "missing.json"},
        {{"--listen", "127.0.0.1:0", "--db", (dir / "no/such/folder.db").string()},
         1,
         "unable to open database file"},
        {{"--listen", "127.0.0.1:0", "--db", (dir / "c.db").string(), "--tls-cert",
          (dir / "none.pem").string(), "--tls-key", (dir / "none.pem").string()},
         1,
         "TLS certificate or key is unusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Program program(c.args);
        EXPECT_EQ(program.wait(), c.status);
        EXPECT_NE(program.text().find(c.says), std::string::npos) << program.text();
    }
    fs::remove_all(dir);
}

TEST(PulseCollectorProgram, ASecondCollectorOnAUsedPortDoesNotStart) {
    const fs::path dir =
        fs::temp_directory_path() / ("pulse-collector-twice-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Program first({"--listen", "127.0.0.1:0", "--db", (dir / "first.db").string()});
    // Port 0 lets the system choose. The number is read from the program's start-up line.
    const std::string port = first.awaitLine(std::regex("listening on http://127.0.0.1:([0-9]+)"));
    ASSERT_FALSE(port.empty()) << first.text();

    Program second({"--listen", "127.0.0.1:" + port, "--db", (dir / "second.db").string()});
    // The second program uses its own database, so the port is the only thing it shares with the
    // first.
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.text().find("cannot listen on 127.0.0.1:" + port), std::string::npos)
        << second.text();
    // The first one still takes every request.
    for (int i = 0; i < 4; ++i) {
        // A new client each time, so every request opens its own connection.
        auto res = httplib::Client("127.0.0.1", std::stoi(port)).Get("/share/api/k/?platform=x");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    fs::remove_all(dir);
}

// The program itself: SIGTERM lets a request that is still arriving finish, then exits 0.
TEST(PulseCollectorProgram, SigtermFinishesTheRequestInFlightAndExitsZero) {
    const fs::path dir =
        fs::temp_directory_path() / ("pulse-collector-program-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string dbPath = (dir / "c.db").string();
    Program program({"--listen", "127.0.0.1:0", "--db", dbPath});
    const std::string portText =
        program.awaitLine(std::regex("listening on http://127.0.0.1:([0-9]+)"));
    ASSERT_FALSE(portText.empty()) << program.text();
    const int port = std::stoi(portText);

    const Bytes body = TestEnvelope::bytes(TestEnvelope::make(TestEnvelope::sampleEntry(1, 2), {}));
    RawClient inFlight(port);
    // Half of the body, so this request is still arriving when SIGTERM is sent.
    inFlight.send(postHead(body.size()) + text(body).substr(0, body.size() / 2));
    // Connections are taken in order: once a later one is answered, this one has a worker.
    auto later = httplib::Client("127.0.0.1", port).Get("/share/api/k/?platform=x");
    ASSERT_TRUE(later);
    ASSERT_EQ(later->status, 200);
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    // Leaves time for the signal to be handled before the rest of the body is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    inFlight.send(text(body).substr(body.size() / 2));
    // The half-sent request is still finished and answered after SIGTERM.
    EXPECT_EQ(inFlight.readAll().rfind("HTTP/1.1 200 OK", 0), 0u);

    EXPECT_EQ(program.wait(), 0);
    EXPECT_NE(program.text().find("SIGTERM, finishing the requests in flight"), std::string::npos)
        << program.text();
    EXPECT_NE(program.text().find("POST /app_logs 200"), std::string::npos) << program.text();
    EXPECT_EQ(Database(dbPath).count("envelopes"), 1);
    // A new connection is no longer taken.
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/"));
    fs::remove_all(dir);
}

}  // namespace
