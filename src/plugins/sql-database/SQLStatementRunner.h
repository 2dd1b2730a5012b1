// Runs one SQL statement of the page on an open SQLite connection and turns what the
// engine answers into the JSON text the page receives: a result object
// {"rows", "rowsAffected", "insertId"} or an error object {"code", "message"}.
//
// Runs on whichever thread holds the connection (the plugin's lock makes
// sure only one thread uses a connection at a time, its database's queue).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqldb {

class SQLStatementRunner {
  public:
    // Prepares the statement text (only its first statement runs; a statement this
    // connection ran before comes from its StatementCache), binds the parameters at 1, 2,
    // 3, ..., steps it to the end, and gives it back to the cache (or finalizes it, when
    // it failed). Appends the
    // JSON text of the result object {"rows", "rowsAffected", "insertId"} to `out` and
    // answers true, or appends the error object and answers false. Rows go straight
    // from the engine's columns into the text, with no JSON values in between.
    static bool run(sqlite3* db, const std::string& sql, const platform::Json& params,
                    std::string& out);

    // Binds one page value at a 1-based index; binding failures are not reported.
    static void bindStatement(sqlite3_stmt* statement, const platform::Json& value, int index);

    // {"code": mapped engine code, "message": the connection's error text}.
    static platform::Json captureSQLiteErrorFromDb(sqlite3* db);
    // Engine result code (primary or extended) to the code the page receives.
    static int mapSQLiteErrorCode(int engineCode);
    static std::string getBlobAsBase64String(const void* bytes, int length);

    // One row: column name to value; columns whose value cannot be represented are absent.
    static platform::Json readRow(sqlite3_stmt* statement);
};

}  // namespace sqldb
