// Prepared statements kept per connection, so a page that sends the same statement text
// many times (an insert per row in a batch) has the engine parse it once. A statement is
// taken out while it runs and given back reset, with its bindings cleared, so it carries
// nothing from one run into the next. Every connection is closed through close(), which
// finalizes what is kept for it first (the engine refuses to close a connection with
// statements left).
#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sqldb {

class StatementCache {
  public:
    // The kept statement for this text on this connection (no longer kept), or null.
    static sqlite3_stmt* take(sqlite3* db, const std::string& sql);
    // Keeps a statement that has run, reset and unbound; the least recently given one
    // is finalized when the connection already keeps the most there is room for.
    static void give(sqlite3* db, const std::string& sql, sqlite3_stmt* statement);
    // Finalizes what the connection keeps, then closes it: the engine's answer to the
    // close (SQLITE_OK when nothing was left open).
    static int close(sqlite3* db);
};

}  // namespace sqldb
