// The "regexp" SQL function that gives the page's SQL the REGEXP operator:
// regexp(pattern, subject) is 1 when the POSIX extended expression matches the subject,
// 0 when it does not. In operator form, "subject REGEXP pattern".
//
// Registered on each connection as it is opened; SQLite calls it on whatever thread is
// running the statement. It keeps no state between calls.
#pragma once

struct sqlite3;

namespace sqldb {

// Registers regexp() with two arguments on the connection; returns SQLite's result code.
int registerRegexpFunction(sqlite3* db);

}  // namespace sqldb
