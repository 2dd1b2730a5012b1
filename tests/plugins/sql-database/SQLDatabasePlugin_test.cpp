// The SQL database plugin driven through the bridge: every call goes through the command
// queue as a page batch, and every answer is read back from the deliverResult script
// the scripted web view received.
#include "plugins/sql-database/SQLDatabasePlugin.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/CaptureLog.h"
#include "support/TempAppHome.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::DeliveredResult;
using testing_support::TempAppHome;
using testing_support::TestHost;

namespace {

// Answer statuses as the tests compare them: kOk on success, kError on a refused or failed
// request.
constexpr int kOk = 1;
constexpr int kError = 9;

// A statement entry of a batch.
Json stmt(const std::string& sql, Json params = Json::array(), Json qid = nullptr) {
    // qid defaults to null; each batch entry echoes it back, as a string or a number as given.
    return Json{{"qid", qid}, {"sql", sql}, {"params", std::move(params)}};
}

// Runs SQL on a file with a connection of the test's own, for checking what the plugin
// wrote or preparing files it will read; returns the first column of the first row.
std::string rawQuery(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Returns "<error>" when open or prepare fails, "" when the statement runs without a row, and
    // "<null>" for a NULL value.
    std::string value = "<error>";
    // sqlite3_open creates a missing file, which lets the seed test build a database in the web
    // folder.
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                value = text ? reinterpret_cast<const char*>(text) : "<null>";
            } else if (step == SQLITE_DONE) {
                value = "";
            }
        }
        sqlite3_finalize(statement);
    }
    // Closed even when the open failed, since SQLite may hand back a handle then; closing a null
    // handle does nothing.
    sqlite3_close(db);
    return value;
}

// Each test gets a TempAppHome, a TestHost and a SQLDatabasePlugin registered as service
// "SQLDatabasePlugin"; calls go through the host as page batches and answers are read back from
// it.
class SQLDatabasePluginTest : public ::testing::Test {
  protected:
    void SetUp() override { startPlugin(); }

    void TearDown() override { host_.reset(); }

    // The old host, and its plugin, is destroyed before the new one is built, so restarting also
    // reruns the plugin's setup, as the nosync fallback test needs.
    void startPlugin() {
        host_.reset();
        host_ = std::make_unique<TestHost>();
        plugin_ = static_cast<SQLDatabasePlugin*>(
            host_->registerPlugin(std::make_unique<SQLDatabasePlugin>(host_->webView()),
                                  "SQLDatabasePlugin", "SQLDatabasePlugin"));
    }

    // Sends one call as a page batch and returns its answer.
    DeliveredResult call(const std::string& action, const Json& argument,
                         double timeoutSeconds = 10.0) {
        // Ids count up per fixture; the exact-text test rebuilds the latest id from nextId_ to
        // find its script.
        const std::string id = "SQLDatabasePlugin" + std::to_string(++nextId_);
        const Json entry = Json::array({id, "SQLDatabasePlugin", action, Json::array({argument})});
        host_->runBatch(Json::array({entry}).dump());
        // Waits for the answer, which background actions deliver later, then drains so queued
        // main-loop work finishes before the answer is looked up.
        host_->waitForResult(id, timeoutSeconds);
        host_->drain();
        if (auto answer = answerFor(id)) return *answer;
        // A missing answer is recorded as a failure and an empty result is returned so the test
        // can go on.
        ADD_FAILURE() << "no answer to " << action << " " << argument.dump();
        return {};
    }

    std::optional<DeliveredResult> answerFor(const std::string& id) const {
        return host_->firstResultFor(id);
    }

    Json open(const std::string& name, Json extra = Json::object()) {
        extra["name"] = name;
        return call("open", extra).message;
    }

    Json batch(const std::string& db, const Json& statements,
               const std::string& action = "executeSqlBatch") {
        // The batch as a whole is answered with kOk even when statements fail; each failure is an
        // error entry in the answer's array.
        const auto answer = call(action, {{"dbargs", {{"dbname", db}}}, {"executes", statements}});
        EXPECT_EQ(answer.status, kOk);
        return answer.message;
    }

    // One statement of a batch; its entry.
    Json one(const std::string& db, const std::string& sql, Json params = Json::array()) {
        const Json entries = batch(db, Json::array({stmt(sql, std::move(params))}));
        // Anything other than one entry gives a null Json, so the caller's checks fail instead of
        // reading another entry.
        return entries.size() == 1 ? entries[0] : Json();
    }

    fs::path docs() const { return platform::AppFolders::documentsPath(); }

    // root_ is initialised from app_, so app_ must be declared first.
    TempAppHome app_{"hs-sql"};
    const fs::path root_ = app_.root();
    std::unique_ptr<TestHost> host_;
    SQLDatabasePlugin* plugin_ = nullptr;
    int nextId_ = 0;
};

TEST_F(SQLDatabasePluginTest, BatchReportsEveryStatementAndGoesOnAfterAFailure) {
    ASSERT_EQ(open("people.db"), "Database opened");
    const Json entries =
        batch("people.db",
              Json::array(
                  {stmt("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT UNIQUE)", {}, "q0"),
                   stmt("INSERT INTO people (name) VALUES (?)", {"ada"}, "q1"),
                   stmt("INSERT INTO nowhere VALUES (1)", {}, "q2"),
                   stmt("SELECT id, name FROM people", {}, "q3")}));
    // The failing q2 does not stop the batch: q3 still runs and all four statements have an entry.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1],
              (Json{{"qid", "q1"},
                    {"type", "success"},
                    {"result", {{"rows", Json::array()}, {"rowsAffected", 1}, {"insertId", 1}}}}));
    // The error object appears under both "error" and "result".
    const Json error = {{"code", 5}, {"message", "no such table: nowhere"}};
    EXPECT_EQ(entries[2],
              (Json{{"qid", "q2"}, {"type", "error"}, {"error", error}, {"result", error}}));
    EXPECT_EQ(entries[3]["type"], "success");
    // Integer columns come back as JSON doubles, so the id reads as 1.0.
    EXPECT_EQ(entries[3]["result"]["rows"], (Json::array({{{"id", 1.0}, {"name", "ada"}}})));

    // The file on disk holds what the page wrote.
    EXPECT_EQ(rawQuery(docs() / "people.db", "SELECT name FROM people"), "ada");
}

// An atomic batch is the page library's transaction: it stops at the first failure and
// never leaves the connection inside a transaction it opened.
TEST_F(SQLDatabasePluginTest, AtomicBatchStopsAtItsFirstFailureAndRollsBackWhatItOpened) {
    ASSERT_EQ(open("tx.db"), "Database opened");
    // Foreign keys are set per connection; later batches run on this same connection, so the
    // deferred key applies to them.
    one("tx.db", "PRAGMA foreign_keys = ON");
    one("tx.db", "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    one("tx.db",
        "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED, "
        "k TEXT UNIQUE)");
    // The "taken" row makes the INSERT OR ROLLBACK case fail on the UNIQUE key and is the only row
    // each failed case may leave.
    one("tx.db", "INSERT INTO child VALUES (NULL, 'taken')");
    // Runs statements as an atomic background batch and returns its entries, one per statement
    // that ran.
    const auto atomic = [&](const Json& statements) {
        const auto answer =
            call("backgroundExecuteSqlBatch",
                 {{"dbargs", {{"dbname", "tx.db"}}}, {"executes", statements}, {"atomic", true}});
        EXPECT_EQ(answer.status, kOk);
        return answer.message;
    };
    struct Case {
        const char* what;
        Json statements;
        std::size_t entries;  // the last one is the failure
    } cases[] = {
        // The failing statement ends the transaction itself; the ones after it must not run.
        {"statement that rolls back",
         Json::array({stmt("BEGIN"), stmt("INSERT INTO child VALUES (NULL, 'a')"),
                      stmt("INSERT OR ROLLBACK INTO child VALUES (NULL, 'taken')"),
                      stmt("INSERT INTO child VALUES (NULL, 'b')"), stmt("COMMIT")}),
         3},
        // COMMIT fails on a deferred foreign key and leaves the transaction open.
        {"failed commit",
         Json::array({stmt("BEGIN"), stmt("INSERT INTO child VALUES (7, 'c')"), stmt("COMMIT")}),
         3},
        {"plain failure",
         Json::array({stmt("BEGIN"), stmt("INSERT INTO child VALUES (NULL, 'd')"),
                      stmt("INSERT INTO nowhere VALUES (1)"), stmt("COMMIT")}),
         3},
    };
    for (const auto& c : cases) {
        const Json entries = atomic(c.statements);
        // Each case gives three entries: the statements after the failure never run.
        ASSERT_EQ(entries.size(), c.entries) << c.what;
        EXPECT_EQ(entries.back()["type"], "error") << c.what;
        // Nothing of the batch stayed, and the next transaction starts cleanly.
        EXPECT_EQ(
            one("tx.db", "SELECT group_concat(k) AS ks FROM child")["result"]["rows"][0]["ks"],
            "taken")
            << c.what;
    }
    const Json entries = atomic(Json::array(
        {stmt("BEGIN"), stmt("INSERT INTO child VALUES (NULL, 'kept')"), stmt("COMMIT")}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]["type"], "success");
    // Two rows: "taken" and "kept".
    EXPECT_EQ(rawQuery(docs() / "tx.db", "SELECT count(*) FROM child"), "2");

    // A transaction the page opened itself is the page's: a failed BEGIN inside it
    // leaves it as it was.
    one("tx.db", "BEGIN");
    one("tx.db", "INSERT INTO child VALUES (NULL, 'page')");
    // The BEGIN fails because the page's transaction is open, so the batch ends after one entry
    // and leaves that transaction and its insert alone.
    EXPECT_EQ(atomic(Json::array({stmt("BEGIN"), stmt("SELECT 1")})).size(), 1u);
    EXPECT_EQ(one("tx.db", "COMMIT")["type"], "success");
    // Three rows: "taken", "kept" and "page", committed by the page.
    EXPECT_EQ(rawQuery(docs() / "tx.db", "SELECT count(*) FROM child"), "3");
}

// Syntax errors map to code 5 and constraint violations to code 6, each with SQLite's message.
TEST_F(SQLDatabasePluginTest, EngineErrorsCarryTheMappedCode) {
    ASSERT_EQ(open("codes.db"), "Database opened");
    one("codes.db", "CREATE TABLE t (k TEXT UNIQUE NOT NULL)");
    one("codes.db", "INSERT INTO t VALUES ('a')");
    struct Case {
        const char* sql;
        int code;
        const char* message;
    } cases[] = {
        {"SELEC nothing", 5, "near \"SELEC\": syntax error"},
        {"INSERT INTO t VALUES ('a')", 6, "UNIQUE constraint failed: t.k"},
        {"INSERT INTO t VALUES (NULL)", 6, "NOT NULL constraint failed: t.k"},
    };
    for (const auto& c : cases) {
        const Json entry = one("codes.db", c.sql);
        EXPECT_EQ(entry["error"], (Json{{"code", c.code}, {"message", c.message}})) << c.sql;
    }
}

TEST_F(SQLDatabasePluginTest, InsertIdFollowsTheConnectionsRunningTotal) {
    ASSERT_EQ(open("ids.db"), "Database opened");
    Json result = one("ids.db", "SELECT 1 AS one")["result"];
    // A connection with no insert yet gives no insertId key at all.
    EXPECT_EQ(result, (Json{{"rows", {{{"one", 1.0}}}}, {"rowsAffected", 0}}));

    one("ids.db", "CREATE TABLE t (v)");
    result = one("ids.db", "INSERT INTO t VALUES (10), (20)")["result"];
    EXPECT_EQ(result["rowsAffected"], 2);
    // The two-row insert affects two rows and its last row id is 2.
    EXPECT_EQ(result["insertId"], 2);

    // A later SELECT changes nothing but still carries the connection's last row id.
    result = one("ids.db", "SELECT count(*) AS n FROM t")["result"];
    EXPECT_EQ(result["rowsAffected"], 0);
    EXPECT_EQ(result["insertId"], 2);
}

TEST_F(SQLDatabasePluginTest, ParametersAndColumnsConvertAsThePageExpects) {
    ASSERT_EQ(open("values.db"), "Database opened");
    one("values.db", "CREATE TABLE v (x)");
    // Raw JSON so that 2^53 + 1 reaches the plugin as an exact integer.
    const Json params =
        Json::parse(R"([true, false, 9007199254740993, 2.5, -7, null, "héllo", [1,2]])");
    // Each value goes in by its own insert, so rowid order is parameter order.
    for (const Json& p : params) one("values.db", "INSERT INTO v VALUES (?)", Json::array({p}));

    const Json rows =
        one("values.db", "SELECT typeof(x) AS t, x FROM v ORDER BY rowid")["result"]["rows"];
    // Booleans are stored as the text "1" and "0", an array as its JSON text, and numbers come
    // back as doubles, so 2^53 + 1 reads back as 9007199254740992.0.
    const Json expected = Json::parse(R"([
        {"t": "text", "x": "1"},
        {"t": "text", "x": "0"},
        {"t": "integer", "x": 9007199254740992.0},
        {"t": "real", "x": 2.5},
        {"t": "integer", "x": -7.0},
        {"t": "null", "x": null},
        {"t": "text", "x": "héllo"},
        {"t": "text", "x": "[1,2]"}
    ])");
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(rows[2]["x"].is_number_float());

    // Blobs come back as base64, text that is not UTF-8 is left out of the row, and a
    // later column of the same name replaces the earlier one.
    const Json row = one(
        "values.db",
        "SELECT x'00ff10' AS b, CAST(x'ff' AS TEXT) AS bad, 1 AS d, 2 AS d")["result"]["rows"][0];
    EXPECT_EQ(row, (Json{{"b", "AP8Q"}, {"d", 2.0}}));
}

// The page's answers, byte for byte: number formatting, text escaping, key order and
// the error entries, for values that are easy to render differently.
TEST_F(SQLDatabasePluginTest, AnswersKeepTheirExactText) {
    ASSERT_EQ(open("text.db"), "Database opened");
    one("text.db", "CREATE TABLE v (x)");
    // Twenty-four rows in one statement, so every later answer carries insertId 24; 9e999 and
    // -9e999 overflow to infinities, which answer as null while their type stays real.
    one("text.db",
        "INSERT INTO v VALUES (9007199254740993), (9223372036854775807), (-9223372036854775808), "
        "(0.1), (1.0 / 3), (1e300), (-0.0), (1e16), (123456789012345678901.0), (4.9e-324), (2.5), "
        "(9e999), (-9e999), (0), (-7), (999999999999999), (-1e15), ('quote \" back \\ slash'), "
        "(char(1, 8, 9, 10, 12, 13, 31, 127)), ('é😀'), (x'00ff10'), (x''), (NULL), ('')");
    // The doubled quote makes the column name t"y, which the answer must escape; the two d columns
    // collapse to the later value.
    const Json select =
        stmt("SELECT x, typeof(x) AS \"t\"\"y\", 1 AS d, 2 AS d FROM v ORDER BY rowid",
             Json::array(), "s");
    // A numeric qid, echoed back as the number 7.
    const Json failing = stmt("SELEC 1", Json::array(), 7);
    // Each case pairs a request with the exact text expected as the message of the deliverResult
    // call: large integers in shortest exponent form, control characters escaped except 0x7f,
    // U+2028 left raw, empty blobs as "", and plain error strings for an unknown database.
    const struct Case {
        const char* action;
        Json argument;
        const char* message;
    } cases[] = {
        {"executeSqlBatch",
         {{"dbargs", {{"dbname", "text.db"}}}, {"executes", {select, failing}}},
         R"([{"qid":"s","type":"success","result":{"rows":[)"
         R"({"x":9.007199254740992e+15,"t\"y":"integer","d":2.0},)"
         R"({"x":9.223372036854776e+18,"t\"y":"integer","d":2.0},)"
         R"({"x":-9.223372036854776e+18,"t\"y":"integer","d":2.0},)"
         R"({"x":0.1,"t\"y":"real","d":2.0},)"
         R"({"x":0.3333333333333333,"t\"y":"real","d":2.0},)"
         R"({"x":1e+300,"t\"y":"real","d":2.0},)"
         R"({"x":-0.0,"t\"y":"real","d":2.0},)"
         R"({"x":1e+16,"t\"y":"real","d":2.0},)"
         R"({"x":1.2345678901234568e+20,"t\"y":"real","d":2.0},)"
         R"({"x":5e-324,"t\"y":"real","d":2.0},)"
         R"({"x":2.5,"t\"y":"real","d":2.0},)"
         R"({"x":null,"t\"y":"real","d":2.0},)"
         R"({"x":null,"t\"y":"real","d":2.0},)"
         R"({"x":0.0,"t\"y":"integer","d":2.0},)"
         R"({"x":-7.0,"t\"y":"integer","d":2.0},)"
         R"({"x":999999999999999.0,"t\"y":"integer","d":2.0},)"
         R"({"x":-1e+15,"t\"y":"real","d":2.0},)"
         R"({"x":"quote \" back \\ slash","t\"y":"text","d":2.0},)"
         R"({"x":"\u0001\b\t\n\f\r\u001f)"
         "\x7f"
         R"(","t\"y":"text","d":2.0},)"
         R"({"x":"é😀","t\"y":"text","d":2.0},)"
         R"({"x":"AP8Q","t\"y":"blob","d":2.0},)"
         R"({"x":"","t\"y":"blob","d":2.0},)"
         R"({"x":null,"t\"y":"null","d":2.0},)"
         R"({"x":"","t\"y":"text","d":2.0}],"rowsAffected":0,"insertId":24}},)"
         R"({"qid":7,"type":"error","error":{"code":5,"message":"near \"SELEC\": syntax error"},)"
         R"("result":{"code":5,"message":"near \"SELEC\": syntax error"}}])"},
        {"executeSql",
         {{"dbargs", {{"dbname", "text.db"}}},
          {"ex",
           {{"sql", "SELECT ? AS a, ? AS b, ? AS c, x'' AS e"},
            {"params", {1.5, "\u2028\"", nullptr}}}}},
         "{\"rows\":[{\"a\":1.5,\"b\":\"\u2028\\\"\",\"c\":null,\"e\":\"\"}],\"rowsAffected\":0,"
         "\"insertId\":24}"},
        {"executeSql",
         {{"dbargs", {{"dbname", "text.db"}}}, {"ex", {{"sql", "SELEC 1"}}}},
         R"({"code":5,"message":"near \"SELEC\": syntax error"})"},
        {"executeSqlBatch",
         {{"dbargs", {{"dbname", "none.db"}}}, {"executes", {failing}}},
         R"([{"qid":7,"type":"error","error":"No such database, you must open it first",)"
         R"("result":"No such database, you must open it first"}])"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.action, c.argument);
        // The message as it stands in the page's deliverResult call.
        std::string script;
        // The last script naming this call's id holds its answer.
        for (const auto& s : host_->scriptedWebView().scripts()) {
            if (s.find("'SQLDatabasePlugin" + std::to_string(nextId_) + "'") != std::string::npos)
                script = s;
        }
        // The message starts after the comma that follows the status, itself after the quoted id,
        // and ends at the call's last comma; in ('id',1,M,k) that is M.
        const auto start = script.find(',', script.find("',") + 2) + 1;
        const auto end = script.rfind(',');
        ASSERT_LT(start, end) << script;
        EXPECT_EQ(script.substr(start, end - start), c.message) << c.action;
    }
}

// REGEXP matches a pattern anywhere in the text and is case sensitive, and regexp(pattern, text)
// takes the pattern first; bad patterns and NULL arguments are errors with code 5.
TEST_F(SQLDatabasePluginTest, RegexpFunctionMatchesAndReportsItsErrors) {
    ASSERT_EQ(open("re.db"), "Database opened");
    const Json rows =
        one("re.db",
            "SELECT 'abc' REGEXP 'b+c$' AS yes, 'abc' REGEXP '^b' AS no, "
            "'ABC' REGEXP 'abc' AS cased, regexp('a|z', 'zoo') AS fn")["result"]["rows"];
    EXPECT_EQ(rows, (Json::array({{{"yes", 1.0}, {"no", 0.0}, {"cased", 0.0}, {"fn", 1.0}}})));

    struct Case {
        const char* sql;
        const char* message;
    } cases[] = {
        {"SELECT 'abc' REGEXP '('", "error compiling regular expression"},
        {"SELECT 'abc' REGEXP NULL", "SQL function regexp() called with invalid arguments."},
        {"SELECT NULL REGEXP 'a'", "SQL function regexp() called with invalid arguments."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one("re.db", c.sql)["error"], (Json{{"code", 5}, {"message", c.message}}))
            << c.sql;
    }
}

TEST_F(SQLDatabasePluginTest, NeverOpenedNameAnswersEveryStatementWithAnError) {
    const Json entries =
        batch("ghost.db", Json::array({stmt("SELECT 1", {}, 1), stmt("SELECT 2", {}, 2)}));
    ASSERT_EQ(entries.size(), 2u);
    for (const Json& entry : entries) {
        EXPECT_EQ(entry["type"], "error");
        // The error is a plain string, not a code and message object.
        EXPECT_EQ(entry["error"], "No such database, you must open it first");
        EXPECT_EQ(entry["result"], entry["error"]);
    }
    // No file is created for an unopened name.
    EXPECT_FALSE(fs::exists(docs() / "ghost.db"));
}

TEST_F(SQLDatabasePluginTest, SecondOpenReusesTheConnectionWhateverTheLocation) {
    CaptureLog log;
    ASSERT_EQ(open("shared.db"), "Database opened");
    one("shared.db", "CREATE TABLE t (v)");
    // The existing connection answers, so "libs" is ignored and nothing appears in the library
    // folder.
    EXPECT_EQ(open("shared.db", {{"dblocation", "libs"}}), "Database opened");
    EXPECT_TRUE(log.contains("Reusing existing database connection for db name shared.db"));
    // Logged once per open, the reused one included.
    EXPECT_EQ(log.count("Good news: SQLite is thread safe!"), 2u);
    EXPECT_FALSE(fs::exists(platform::AppFolders::libraryPath() / "shared.db"));
    // Statements still reach the first connection, in Documents.
    EXPECT_EQ(one("shared.db", "SELECT count(*) AS n FROM t")["type"], "success");
}

TEST_F(SQLDatabasePluginTest, LocationsMapToTheirFolders) {
    const fs::path library = platform::AppFolders::libraryPath();
    EXPECT_EQ(plugin_->appDBPaths().at("docs"), docs());
    EXPECT_EQ(plugin_->appDBPaths().at("libs"), library);
    EXPECT_EQ(plugin_->appDBPaths().at("nosync"), library / "LocalDatabase");
    // The nosync folder is made when the plugin starts.
    EXPECT_TRUE(fs::is_directory(library / "LocalDatabase"));

    ASSERT_EQ(open("a.db", {{"dblocation", "nosync"}}), "Database opened");
    ASSERT_EQ(open("b.db", {{"dblocation", "libs"}}), "Database opened");
    EXPECT_TRUE(fs::exists(library / "LocalDatabase" / "a.db"));
    EXPECT_TRUE(fs::exists(library / "b.db"));
}

TEST_F(SQLDatabasePluginTest, NosyncFallsBackToLibraryWhenItsFolderCannotBeMade) {
    const fs::path library = platform::AppFolders::libraryPath();
    fs::remove_all(library / "LocalDatabase");
    // A plain file at the folder's path makes creating the directory fail.
    std::ofstream(library / "LocalDatabase") << "in the way";
    CaptureLog log;
    startPlugin();
    EXPECT_TRUE(log.contains("WARNING: error adding LocalDatabase directory: "));
    // With the folder unavailable, nosync falls back to the library folder itself.
    EXPECT_EQ(plugin_->appDBPaths().at("nosync"), library);
}

TEST_F(SQLDatabasePluginTest, PrepopulatedDatabaseIsCopiedFromTheWebFolder) {
    const fs::path source = root_ / "bundle" / "www" / "seed.db";
    // The first call creates seed.db in the web folder; statements without a result row answer "".
    ASSERT_EQ(rawQuery(source, "CREATE TABLE fruit (name TEXT)"), "");
    ASSERT_EQ(rawQuery(source, "INSERT INTO fruit VALUES ('fig')"), "");

    CaptureLog log;
    // createFromResource as 1 copies the web folder's seed.db into Documents before opening.
    ASSERT_EQ(open("seed.db", {{"createFromResource", 1}}), "Database opened");
    EXPECT_TRUE(log.contains("Found prepopulated DB: " + source.string()));
    EXPECT_TRUE(
        log.contains("Copied prepopulated DB content to: " + (docs() / "seed.db").string()));
    EXPECT_EQ(one("seed.db", "SELECT name FROM fruit")["result"]["rows"],
              (Json::array({{{"name", "fig"}}})));

    // Without the flag, or without a source, the database starts empty.
    ASSERT_EQ(open("seed.db", {{"dblocation", "nosync"}}), "Database opened");  // reused
    // true is accepted too, but no fresh.db exists in the web folder, so the database starts
    // empty.
    ASSERT_EQ(open("fresh.db", {{"createFromResource", true}}), "Database opened");
    EXPECT_EQ(one("fresh.db", "SELECT count(*) AS n FROM sqlite_master")["result"]["rows"][0]["n"],
              0.0);
}

// Each bad request answers kError with its message and, where given, logs a line; names with path
// parts, unknown locations and empty names get the same answer as a missing name.
TEST_F(SQLDatabasePluginTest, BadRequestsGetTheirDocumentedAnswers) {
    // 4096 bytes of text are not a SQLite database; the last checks confirm the failed open left
    // the file alone.
    std::ofstream(docs() / "corrupt.db") << std::string(4096, 'x');
    // A directory named like a database, which open and delete must both refuse.
    fs::create_directories(docs() / "folder.db" / "inside");
    struct Case {
        const char* action;
        Json argument;
        const char* answer;
        const char* logLine;
    } cases[] = {
        {"open", Json::object(), "You must specify database name", "No db name specified for open"},
        {"open", {{"name", 7}}, "You must specify database name", "No db name specified for open"},
        {"open", {{"name", "x.db"}, {"dblocation", "cloud"}}, "You must specify database name", ""},
        {"open", {{"name", "../escape.db"}}, "You must specify database name", ""},
        {"open", {{"name", "sub/x.db"}}, "You must specify database name", ""},
        {"open", {{"name", ".."}}, "You must specify database name", ""},
        {"open", {{"name", ""}}, "You must specify database name", ""},
        {"open", {{"name", "corrupt.db"}}, "Unable to open DB with key", ""},
        {"open", {{"name", "folder.db"}}, "Unable to open DB", ""},
        {"close", Json::object(), "You must specify database path",
         "No db name specified for close"},
        {"close",
         {{"path", "nothing.db"}},
         "Specified db was not open",
         "close: db name was not open: nothing.db"},
        {"delete", Json::object(), "You must specify database path",
         "No db name specified for delete"},
        {"delete", {{"path", "../x.db"}}, "You must specify database path", ""},
        {"delete",
         {{"path", "x.db"}, {"dblocation", "cloud"}},
         "You must specify database path",
         ""},
        {"delete",
         {{"path", "nothing.db"}},
         "The database does not exist on that path",
         "delete: db was not found: "},
        {"delete", {{"path", "folder.db"}}, "The database does not exist on that path", ""},
        {"executeSql", {{"ex", {{"sql", "SELECT 1"}}}}, "You must specify database path", ""},
        {"executeSql",
         {{"dbargs", {{"dbname", "none.db"}}}, {"ex", {{"sql", "SELECT 1"}}}},
         "No such database, you must open it first",
         ""},
    };
    // A fresh CaptureLog per case, so each expected log line must come from that call.
    for (const auto& c : cases) {
        CaptureLog log;
        const auto answer = call(c.action, c.argument);
        EXPECT_EQ(answer.status, kError) << c.action << " " << c.argument.dump();
        EXPECT_EQ(answer.message, c.answer) << c.action << " " << c.argument.dump();
        // An empty logLine means the case checks no log line.
        if (*c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
        }
    }

    ASSERT_EQ(open("ok.db"), "Database opened");
    // A known database but no sql field.
    const auto noSql =
        call("executeSql", {{"dbargs", {{"dbname", "ok.db"}}}, {"ex", {{"params", {1}}}}});
    EXPECT_EQ(noSql.message, "You must specify a sql query to execute");

    // Nothing was created outside the location folders, and the corrupt file is intact.
    EXPECT_FALSE(fs::exists(root_ / "home" / "escape.db"));
    EXPECT_FALSE(fs::exists(root_ / "escape.db"));
    EXPECT_EQ(fs::file_size(docs() / "corrupt.db"), 4096u);
    EXPECT_TRUE(fs::is_directory(docs() / "folder.db" / "inside"));
}

TEST_F(SQLDatabasePluginTest, SingleStatementAnswersWithItsOwnResult) {
    ASSERT_EQ(open("single.db"), "Database opened");
    // Both actions answer with the bare result, not an array of entries, and a failure as kError
    // with the error object.
    for (const char* action : {"executeSql", "backgroundExecuteSql"}) {
        auto answer = call(action, {{"dbargs", {{"dbname", "single.db"}}},
                                    {"ex", {{"sql", "SELECT ? + 1 AS n"}, {"params", {41}}}}});
        EXPECT_EQ(answer.status, kOk) << action;
        EXPECT_EQ(answer.message, (Json{{"rows", {{{"n", 42.0}}}}, {"rowsAffected", 0}})) << action;

        answer = call(action, {{"dbargs", {{"dbname", "single.db"}}}, {"ex", {{"sql", "SELEC"}}}});
        EXPECT_EQ(answer.status, kError) << action;
        EXPECT_EQ(answer.message["code"], 5) << action;
    }
}

TEST_F(SQLDatabasePluginTest, CloseAndDeleteDropTheConnection) {
    ASSERT_EQ(open("gone.db"), "Database opened");
    one("gone.db", "CREATE TABLE t (v)");
    // After close, batches on the name get the unopened-database error and a second close reports
    // it was not open.
    EXPECT_EQ(call("close", {{"path", "gone.db"}}).message, "DB closed");
    EXPECT_EQ(one("gone.db", "SELECT 1")["error"], "No such database, you must open it first");
    EXPECT_EQ(call("close", {{"path", "gone.db"}}).message, "Specified db was not open");

    // Reopening finds the table again; delete closes the connection and removes the file.
    ASSERT_EQ(open("gone.db"), "Database opened");
    EXPECT_EQ(one("gone.db", "SELECT count(*) AS n FROM t")["type"], "success");
    // delete takes "path" like close, closes the connection and removes the file.
    const auto deleted = call("delete", {{"path", "gone.db"}});
    EXPECT_EQ(deleted.status, kOk);
    EXPECT_EQ(deleted.message, "DB deleted");
    EXPECT_FALSE(fs::exists(docs() / "gone.db"));
    EXPECT_EQ(one("gone.db", "SELECT 1")["error"], "No such database, you must open it first");

    // A new database of the same name starts empty.
    ASSERT_EQ(open("gone.db"), "Database opened");
    EXPECT_EQ(one("gone.db", "SELECT count(*) AS n FROM sqlite_master")["result"]["rows"][0]["n"],
              0.0);
}

TEST_F(SQLDatabasePluginTest, CloseWaitsForARunningBackgroundBatch) {
    ASSERT_EQ(open("busy.db"), "Database opened");
    one("busy.db", "CREATE TABLE t (v)");

    // The batch writes a row (so its journal file appears) and then runs a slow query;
    // close is sent once the journal shows the batch is under way.
    const Json statements = Json::array(
        {stmt("BEGIN"), stmt("INSERT INTO t VALUES (1)"),
         stmt("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000000) "
              "SELECT count(*) AS n FROM c"),
         stmt("COMMIT")});
    // Sent straight through runBatch without waiting, so close can follow while the batch runs.
    const Json entry = Json::array(
        {"SQLbatch", "SQLDatabasePlugin", "backgroundExecuteSqlBatch",
         Json::array({{{"dbargs", {{"dbname", "busy.db"}}}, {"executes", statements}}})});
    host_->runBatch(Json::array({entry}).dump());

    // SQLite's rollback journal, which appears once the transaction's insert writes.
    const fs::path journal = docs() / "busy.db-journal";
    bool started = false;
    // Polls up to 5000 times at about 1 ms each.
    for (int i = 0; i < 5000 && !started; ++i) {
        started = fs::exists(journal);
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started);

    // The slow query takes seconds on a busy machine (or a sanitizer build): close may wait.
    EXPECT_EQ(call("close", {{"path", "busy.db"}}, 120).message, "DB closed");
    // By the time close answers, the batch has delivered all four entries and committed its row.
    const auto answer = answerFor("SQLbatch");
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->message.size(), 4u);
    for (const Json& e : answer->message) EXPECT_EQ(e["type"], "success") << e.dump();
    EXPECT_EQ(rawQuery(docs() / "busy.db", "SELECT count(*) FROM t"), "1");
}

// Slow statements on one database hold up only that database: close of another one,
// a batch large enough to be decoded off the main thread, and background work of
// other plugins all answer while the slow statements are still running.
TEST_F(SQLDatabasePluginTest, SlowStatementsHoldUpOnlyTheirOwnDatabase) {
    // Registered and mapped to the service "Echo" for the calls below.
    EchoPlugin::registerClass();
    host_->mapService("Echo", "EchoPlugin");
    ASSERT_EQ(open("slow.db"), "Database opened");
    ASSERT_EQ(open("other.db"), "Database opened");
    const Json slow = Json::array(
        {stmt("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000000) "
              "SELECT count(*) AS n FROM c")});
    // One page batch: four slow batches on slow.db, a close of other.db and eight echoLater calls.
    Json batch = Json::array();
    for (int i = 0; i < 4; ++i) {
        batch.push_back(Json::array(
            {"slow" + std::to_string(i), "SQLDatabasePlugin", "backgroundExecuteSqlBatch",
             Json::array({{{"dbargs", {{"dbname", "slow.db"}}}, {"executes", slow}}})}));
    }
    batch.push_back(Json::array(
        {"closeOther", "SQLDatabasePlugin", "close", Json::array({{{"path", "other.db"}}})}));
    for (int i = 0; i < 8; ++i) {
        batch.push_back(
            Json::array({"later" + std::to_string(i), "Echo", "echoLater", Json::array({i})}));
    }
    host_->runBatch(batch.dump());
    host_->runBatch(
        Json::array({Json::array({"large", "Echo", "echo", Json::array({std::string(5000, 'x')})})})
            .dump());

    // Everything but the slow batches answers before the first slow batch does.
    const std::vector<std::string> quick = {"closeOther", "large", "later0", "later7"};
    // Runs the main loop until the quick answers have all arrived, for at most 60 seconds.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            for (const auto& id : quick) {
                if (!answerFor(id)) return false;
            }
            return true;
        },
        60));
    // The first slow batch is still running when the quick answers are in.
    EXPECT_FALSE(answerFor("slow0").has_value());
    EXPECT_EQ(answerFor("closeOther")->message, "DB closed");

    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answerFor("slow3").has_value(); }, 120));
    // The last slow batch finishes with the full count of one million.
    EXPECT_EQ(answerFor("slow3")->message[0]["result"]["rows"][0]["n"], 1000000.0);
}

TEST_F(SQLDatabasePluginTest, BackgroundBatchQueuedBeforeThePluginGoesAwayDoesNothing) {
    ASSERT_EQ(open("late.db"), "Database opened");
    // Plugin destruction closes every connection; work that starts later must not touch it.
    plugin_->backgroundExecuteSqlBatch(HSInvokedUrlCommand(
        Json::array({{{"dbargs", {{"dbname", "late.db"}}}, {"executes", {stmt("SELECT 1")}}}}),
        std::string("SQLlate"), "SQLDatabasePlugin", "backgroundExecuteSqlBatch"));
    // Destroying the host destroys the plugin while the batch may still be queued.
    host_.reset();
    // Waits for the queued batch to run; the test passes as long as that run ends without
    // crashing.
    platform::DispatchQueue::waitForGlobalIdle();
    SUCCEED();
}

}  // namespace
