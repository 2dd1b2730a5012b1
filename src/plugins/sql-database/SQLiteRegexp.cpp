/*
 * Implements regexp() for SQLite: each call compiles the pattern in its first argument, tests the
 * second argument against it, frees the compiled expression and reports 1 or 0. Nothing is kept
 * between calls.
 */
#include "plugins/sql-database/SQLiteRegexp.h"

#include <regex.h>
#include <sqlite3.h>

namespace sqldb {

namespace {

void regexpFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc < 2) {
        sqlite3_result_error(context, "SQL function regexp() called with missing arguments.", -1);
        return;
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // sqlite3_value_text answers null for a SQL NULL argument, so a NULL pattern or subject ends
    // in the invalid-arguments error below.
    const auto* subject = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (argc > 2 || pattern == nullptr || subject == nullptr) {
        sqlite3_result_error(context, "SQL function regexp() called with invalid arguments.", -1);
        return;
    }
    regex_t expression;
    if (regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB) != 0) {
        sqlite3_result_error(context, "error compiling regular expression", -1);
        return;
    }
    // REG_NOSUB means regexec only reports whether the subject matches, so no match positions are
    // asked for.
    const int outcome = regexec(&expression, subject, 0, nullptr, 0);
    regfree(&expression);
    sqlite3_result_int(context, outcome == REG_NOMATCH ? 0 : 1);
}

}  // namespace

int registerRegexpFunction(sqlite3* db) {
    return sqlite3_create_function(db, "regexp", 2, SQLITE_ANY, nullptr, regexpFunction, nullptr,
                                   nullptr);
}

}  // namespace sqldb
