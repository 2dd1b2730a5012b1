// Kept statements behave as freshly prepared ones: nothing carries over from one run
// into the next, schema changes are seen, and the connection still closes cleanly.
#include "plugins/sql-database/StatementCache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "plugins/sql-database/SQLStatementRunner.h"

using platform::Json;
using sqldb::SQLStatementRunner;
using sqldb::StatementCache;

namespace {

std::string run(sqlite3* db, const std::string& sql, const Json& params = Json::array()) {
    std::string out;
    SQLStatementRunner::run(db, sql, params, out);
    return out;
}

}  // namespace

TEST(StatementCache, KeptStatementsRunAsFreshOnes) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    run(db, "CREATE TABLE t (a, b)");
    const std::string insert = "INSERT INTO t (a, b) VALUES (?, ?)";
    run(db, insert, {1, "x"});
    run(db, insert, {2});  // the second placeholder is unbound again: NULL, not "x"
    EXPECT_EQ(run(db, "SELECT * FROM t"),
              R"({"rows":[{"a":1.0,"b":"x"},{"a":2.0,"b":null}],"rowsAffected":0,"insertId":2})");

    run(db, "ALTER TABLE t ADD COLUMN c DEFAULT 7");  // the kept SELECT sees the new column
    EXPECT_EQ(run(db, "SELECT * FROM t WHERE a = 2"),
              R"({"rows":[{"a":2.0,"b":null,"c":7.0}],"rowsAffected":0,"insertId":2})");

    // A failing run is not kept, and the next run of the same text starts clean.
    run(db, "CREATE UNIQUE INDEX ua ON t (a)");
    EXPECT_NE(run(db, insert, {1, "dup"}).find("\"code\""), std::string::npos);
    EXPECT_EQ(run(db, insert, {3, "y"}), R"({"rows":[],"rowsAffected":1,"insertId":3})");

    EXPECT_EQ(StatementCache::close(db), SQLITE_OK);
}

TEST(StatementCache, ConnectionsKeepTheirOwnStatements) {
    sqlite3* one = nullptr;
    sqlite3* two = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &one), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(":memory:", &two), SQLITE_OK);
    run(one, "CREATE TABLE t (v)");
    run(two, "CREATE TABLE t (v)");
    run(one, "INSERT INTO t VALUES (1)");
    run(two, "INSERT INTO t VALUES (2)");
    run(two, "INSERT INTO t VALUES (2)");
    EXPECT_EQ(run(one, "SELECT count(*) AS n FROM t"),
              R"({"rows":[{"n":1.0}],"rowsAffected":0,"insertId":1})");
    EXPECT_EQ(run(two, "SELECT count(*) AS n FROM t"),
              R"({"rows":[{"n":2.0}],"rowsAffected":0,"insertId":2})");
    EXPECT_EQ(StatementCache::close(one), SQLITE_OK);
    EXPECT_EQ(StatementCache::close(two), SQLITE_OK);
}
