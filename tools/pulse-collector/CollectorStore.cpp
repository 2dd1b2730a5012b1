/*
 * Keeps pulse envelopes in SQLite and answers the dashboard's queries from them. store() writes
 * one envelope and everything it carried through the prepared inserts of Statements on the writer
 * connection db_, under mutex_ and inside one transaction, and reports Duplicate when an envelopes
 * row with the same guid and signature already exists. The query methods read through the
 * read-only connection reader_ under readMutex_. They splice the shared CTEs into their SQL, bind
 * the app key as ?1, and sort times into periods using a temporary table that loadPeriods refills
 * before each period query. The constructor creates the schema and statements before it opens
 * reader_, and teardown finalizes the statements before it closes either connection.
 */
#include "CollectorStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <variant>

#include "EnvelopeColumns.h"

namespace {

// UNIQUE (guid, signature) is what lets store() detect a repeated envelope. device_values has at
// most one row per envelope, keyed by envelope_id. pages.position keeps a session's page order,
// and pages and locations point at sessions.id, not at the client's session_id. Because every
// statement uses IF NOT EXISTS, reopening an existing file keeps its rows and leaves existing
// tables as they are. The errors_session index serves the crashed-session lookup by session_id in
// summary().
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS envelopes (
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL,
  signature TEXT NOT NULL,
  app_key TEXT NOT NULL,
  serial_num INTEGER NOT NULL,
  ts_secs INTEGER NOT NULL,
  length INTEGER NOT NULL,
  codex INTEGER NOT NULL,
  received_ms INTEGER NOT NULL,
  UNIQUE (guid, signature)
);
CREATE TABLE IF NOT EXISTS device_values (
  envelope_id INTEGER PRIMARY KEY REFERENCES envelopes(id),
  device_id TEXT, mac_address TEXT, model TEXT, os TEXT, os_version TEXT,
  resolution_height INTEGER, resolution_width INTEGER, is_jailbroken INTEGER,
  app_key TEXT, app_version TEXT, package_name TEXT, sdk_type INTEGER, sdk_version TEXT,
  channel TEXT, wrapper_type TEXT, wrapper_version TEXT,
  time_zone INTEGER, language TEXT, country TEXT, carrier TEXT, display_name TEXT,
  access_type INTEGER,
  successful_requests INTEGER, failed_requests INTEGER, last_request_spent_ms INTEGER,
  activate_ts INTEGER, puid TEXT, provider TEXT
);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY,
  envelope_id INTEGER NOT NULL REFERENCES envelopes(id),
  session_id TEXT, start_time INTEGER, end_time INTEGER, duration INTEGER
);
CREATE TABLE IF NOT EXISTS pages (
  session_row INTEGER NOT NULL REFERENCES sessions(id),
  position INTEGER NOT NULL, page_name TEXT, duration INTEGER
);
CREATE TABLE IF NOT EXISTS locations (
  session_row INTEGER NOT NULL REFERENCES sessions(id),
  lat REAL, lng REAL, ts INTEGER
);
CREATE TABLE IF NOT EXISTS events (
  envelope_id INTEGER NOT NULL REFERENCES envelopes(id),
  session_id TEXT, kind TEXT NOT NULL, name TEXT, ts INTEGER, duration INTEGER,
  acc INTEGER, properties TEXT
);
CREATE TABLE IF NOT EXISTS errors (
  envelope_id INTEGER NOT NULL REFERENCES envelopes(id),
  session_id TEXT, ts INTEGER, context TEXT, source INTEGER
);
CREATE INDEX IF NOT EXISTS envelopes_app ON envelopes(app_key);
CREATE INDEX IF NOT EXISTS sessions_envelope ON sessions(envelope_id);
CREATE INDEX IF NOT EXISTS pages_session ON pages(session_row);
CREATE INDEX IF NOT EXISTS events_envelope ON events(envelope_id);
CREATE INDEX IF NOT EXISTS errors_session ON errors(session_id);
)sql";

// The queries' common tables: the sessions of app ?1 with their device and versions, and
// its events with their device.
constexpr const char* kSessionsOfApp = R"sql(
sess AS (
  SELECT s.id AS row, s.session_id AS sid, s.start_time AS t,
         coalesce(s.duration, s.end_time - s.start_time, 0) AS dur, d.device_id AS dev,
         coalesce(d.app_version, '') AS av,
         trim(coalesce(d.os, '') || ' ' || coalesce(d.os_version, '')) AS osv
  FROM envelopes e JOIN sessions s ON s.envelope_id = e.id
       JOIN device_values d ON d.envelope_id = e.id
  WHERE e.app_key = ?1),
firsts AS (SELECT dev, min(t) AS f FROM sess WHERE dev IS NOT NULL GROUP BY dev))sql";
// These are inner joins, so an event counts only together with its envelope's device_values row,
// which store() writes for every envelope. Both CTEs read the app key from ?1, so every query
// built on them binds the key first.
constexpr const char* kEventsOfApp = R"sql(
ev AS (
  SELECT v.name AS name, v.ts AS ts, d.device_id AS dev
  FROM envelopes e JOIN events v ON v.envelope_id = e.id
       JOIN device_values d ON d.envelope_id = e.id
  WHERE e.app_key = ?1))sql";

// A value to bind: absent fields become NULL.
using Value = EnvelopeColumns::Value;

// Adds SQLite's latest message on db to the context word. Being [[noreturn]], it can end a branch
// that would otherwise fall through.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Owns one prepared statement from construction to destruction. Copying is deleted so that
// finalize runs once. A failed prepare throws from the constructor, so a constructed Statement
// always holds a prepared statement.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the values in order (head, then columns, then tail), steps once, and resets.
    // Returns the changed row count.
    int run(std::initializer_list<Value> head, std::span<const Value> columns = {},
            std::initializer_list<Value> tail = {}) {
        // A statement must be reset before it can be rebound. Clearing the bindings makes every
        // placeholder beyond the values passed NULL instead of keeping the previous row's values.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        int index = 1;
        for (const Value& value : head) bind(index++, value);
        for (const Value& value : columns) bind(index++, value);
        for (const Value& value : tail) bind(index++, value);
        // An insert finishes in one step with SQLITE_DONE; any other status throws. The statement
        // is reset first, so it is ready for the next run either way.
        const int status = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (status != SQLITE_DONE) fail(db_, "insert");
        // For INSERT OR IGNORE this is 0 when the row was skipped, which is how store() recognises
        // a duplicate.
        return sqlite3_changes(db_);
    }

  private:
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be freed after binding. Any
    // alternative other than integer, double or string binds NULL.
    void bind(int index, const Value& value) {
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(stmt_, index, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            sqlite3_bind_double(stmt_, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs a query with its values bound in order (?1, ?2, ...), calling `row` per result row.
void query(sqlite3* db, const std::string& sql, const std::vector<Value>& values,
           const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* stmt = nullptr;
    // Each call prepares its own statement. The unique_ptr then finalizes it on every exit,
    // including a throw from fail() or from the row callback.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(db, "query");
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    int index = 1;
    for (const Value& value : values) {
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(stmt, index, *i);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()),
                              SQLITE_TRANSIENT);
        } else if (const auto* d = std::get_if<double>(&value)) {
            sqlite3_bind_double(stmt, index, *d);
        }
        // The index advances even for a value of no listed alternative, so later values keep their
        // positions and that parameter stays unbound, which SQLite reads as NULL.
        ++index;
    }
    // Steps until SQLITE_DONE, handing each SQLITE_ROW to the callback while the row is current.
    // Any other status throws.
    for (;;) {
        const int status = sqlite3_step(stmt);
        if (status == SQLITE_DONE) return;
        if (status != SQLITE_ROW) fail(db, "query");
        row(stmt);
    }
}

// Turns a NULL column into an empty string.
std::string textAt(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Fills the temporary table `periods` (i, lo, hi) of the queries' connection with the
// periods of `bounds`: keyed by i, so the joins below look a period up.
void exec(sqlite3* db, const char* sql);

// Runs on reader_ under readMutex_, so no other query sees the table while it is refilled. The
// DELETE drops the previous call's rows. Bounds {0, 86400000, 172800000} give two rows: (0, 0,
// 86400000) and (1, 86400000, 172800000).
void loadPeriods(sqlite3* db, const std::vector<std::int64_t>& bounds) {
    exec(db,
         "CREATE TEMP TABLE IF NOT EXISTS periods (i INTEGER PRIMARY KEY, lo INTEGER, hi INTEGER);"
         "DELETE FROM temp.periods");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO temp.periods VALUES (?1, ?2, ?3)", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        fail(db, "periods");
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, static_cast<std::int64_t>(i));
        sqlite3_bind_int64(stmt, 2, bounds[i]);
        sqlite3_bind_int64(stmt, 3, bounds[i + 1]);
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(db, "periods");
    }
}

// The join of the rows whose time `t` falls in period p of `bounds` (the first bound is
// parameter ?2). The periods are nearly even (days of 23 to 25 hours), so the period of a
// time is its index at the average length, or one beside it: looked up by key instead of
// comparing every row with every period.
std::string inPeriod(const std::string& t, const std::vector<std::int64_t>& bounds) {
    // The average period length is floored at 1 so that the division never is by zero. For
    // example, with bounds {0, 86400000, 172800000} the length is 86400000. A time of 100000000
    // then gives the guess (100000000 - 0) / 86400000 = 1 in SQLite's integer division, so p.i is
    // tried at 0, 1 and 2, and the lo/hi test keeps period 1. The guess reads ?2, so callers must
    // bind bounds.front() there.
    const std::int64_t length = std::max<std::int64_t>(
        1, (bounds.back() - bounds.front()) / static_cast<std::int64_t>(bounds.size() - 1));
    const std::string guess = "((" + t + " - ?2) / " + std::to_string(length) + ")";
    return "p.i IN (" + guess + " - 1, " + guess + ", " + guess + " + 1) AND " + t +
           " >= p.lo AND " + t + " < p.hi";
}

// Two bounds make one period, and at most 2000 bounds are accepted. The check runs before any SQL.
void checkBounds(const std::vector<std::int64_t>& bounds) {
    if (bounds.size() < 2) throw std::invalid_argument("a range needs two bounds");
    if (bounds.size() > 2000) throw std::invalid_argument("a range of at most 1999 periods");
}

// Runs one or more semicolon-separated statements. SQLite's error text is copied before
// sqlite3_free releases it, and is then thrown.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

}  // namespace

// Prepares every insert once on the writer connection, and any failed prepare throws. The device,
// page, location, event and error inserts have no column list, so the values bound must follow the
// table's column order. For example, device takes envelope_id plus the 28 device_values columns,
// 29 placeholders in all.
class CollectorStore::Statements {
  public:
    explicit Statements(sqlite3* db)
        : envelope(db,
                   "INSERT OR IGNORE INTO envelopes (guid, signature, app_key, serial_num, "
                   "ts_secs, length, codex, received_ms) VALUES (?,?,?,?,?,?,?,?)"),
          device(db,
                 "INSERT INTO device_values VALUES "
                 "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
          session(db,
                  "INSERT INTO sessions (envelope_id, session_id, start_time, end_time, "
                  "duration) VALUES (?,?,?,?,?)"),
          page(db, "INSERT INTO pages VALUES (?,?,?,?)"),
          location(db, "INSERT INTO locations VALUES (?,?,?,?)"),
          event(db, "INSERT INTO events VALUES (?,?,?,?,?,?,?,?)"),
          error(db, "INSERT INTO errors VALUES (?,?,?,?,?)") {}

    // Members are constructed in this declaration order.
    Statement envelope, device, session, page, location, event, error;
};

// When open fails, db_ may still hold a handle that carries the message, or be null when memory
// ran out. Closing a null handle does nothing.
CollectorStore::CollectorStore(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error(message);
    }
    try {
        // Each connection waits up to 5000 ms for a lock before SQLite reports it busy.
        sqlite3_busy_timeout(db_, 5000);
        exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        // The schema has to exist before Statements prepares inserts into its tables. reader_ is
        // opened after that, on the file the writer has just created.
        exec(db_, kSchema);
        statements_ = std::make_unique<Statements>(db_);
        if (sqlite3_open_v2(file.c_str(), &reader_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            fail(reader_, "open for queries");
        }
        sqlite3_busy_timeout(reader_, 5000);
    } catch (...) {
        // The statements are finalized before db_ is closed, since SQLite will not close a
        // connection that still has unfinalized statements.
        statements_.reset();
        sqlite3_close(reader_);
        sqlite3_close(db_);
        throw;
    }
}

CollectorStore::~CollectorStore() {
    statements_.reset();
    sqlite3_close(reader_);
    sqlite3_close(db_);
}

CollectorStore::Outcome CollectorStore::store(const CollectorEnvelope::Opened& opened,
                                              std::int64_t receivedMs) {
    const PTEnvelope& envelope = opened.envelope;
    const PTUALogEntry& entry = opened.entry;
    // One writer at a time uses the shared statements, the transaction and the last-insert rowid
    // of db_. BEGIN IMMEDIATE takes the write lock before the first insert.
    std::lock_guard lock(mutex_);
    Statements& s = *statements_;
    exec(db_, "BEGIN IMMEDIATE");
    try {
        // The app_key column receives envelope.address(), and codex is stored as 0 when it is
        // unset.
        const int inserted = s.envelope.run(
            {*envelope.guid(), *envelope.signature(), *envelope.address(),
             std::int64_t{envelope.serial_num()}, std::int64_t{envelope.ts_secs()},
             std::int64_t{envelope.length()},
             std::int64_t{envelope.codexIsSet() ? envelope.codex() : 0}, receivedMs});
        // A row is skipped by OR IGNORE only on the (guid, signature) constraint, so the
        // transaction is rolled back with nothing written.
        if (inserted == 0) {
            exec(db_, "ROLLBACK");
            return Outcome::Duplicate;
        }
        // The rowid can be read safely here because mutex_ keeps other inserts on db_ out until
        // the commit.
        const std::int64_t envelopeId = sqlite3_last_insert_rowid(db_);

        s.device.run({envelopeId}, EnvelopeColumns::device(entry));

        // Sessions that are unset or null are skipped, and the same holds for a session's pages
        // and locations below.
        if (entry.sessionsIsSet() && entry.sessions()) {
            for (const PTSession& session : *entry.sessions()) {
                s.session.run({envelopeId}, EnvelopeColumns::session(session));
                // The sessions row id that this session's pages and locations point to.
                const std::int64_t sessionRow = sqlite3_last_insert_rowid(db_);
                if (session.pagesIsSet() && session.pages()) {
                    // Positions restart at 0 for each session and follow the list order.
                    std::int64_t position = 0;
                    for (const PTPage& page : *session.pages()) {
                        s.page.run({sessionRow, position++}, EnvelopeColumns::page(page));
                    }
                }
                if (session.locationsIsSet() && session.locations()) {
                    for (const PTLocation& location : *session.locations()) {
                        s.location.run({sessionRow}, EnvelopeColumns::location(location));
                    }
                }
            }
        }

        // The eight events columns are filled as envelope_id, session_id and kind, then the event
        // columns, then the properties as the tail.
        EnvelopeColumns::eachEvent(
            entry, [&](const Value& sessionId, const char* kind, const PTEvent& event) {
                s.event.run({envelopeId, sessionId, std::string(kind)},
                            EnvelopeColumns::event(event), {EnvelopeColumns::properties(event)});
            });
        EnvelopeColumns::eachError(entry, [&](const Value& sessionId, const PTError& error) {
            s.error.run({envelopeId, sessionId}, EnvelopeColumns::error(error));
        });
        exec(db_, "COMMIT");
    } catch (...) {
        // Rolls back whatever this envelope had written, ignoring the rollback's own status, and
        // rethrows the original exception.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return Outcome::Stored;
}

// ---- Queries ----

std::vector<PulseStore::AppCount> CollectorStore::apps() {
    std::lock_guard lock(readMutex_);
    std::vector<AppCount> out;
    // Results are grouped per app key. The LEFT JOIN keeps envelopes without a device row, and
    // count(DISTINCT) skips NULL devices. Sessions and events are counted in correlated
    // subqueries, so the envelope/device join does not multiply them.
    query(reader_, R"sql(
      SELECT e.app_key, count(DISTINCT e.id), count(DISTINCT d.device_id),
             (SELECT count(*) FROM envelopes e2 JOIN sessions s ON s.envelope_id = e2.id
              WHERE e2.app_key = e.app_key),
             (SELECT count(*) FROM envelopes e2 JOIN events v ON v.envelope_id = e2.id
              WHERE e2.app_key = e.app_key)
      FROM envelopes e LEFT JOIN device_values d ON d.envelope_id = e.id
      GROUP BY e.app_key ORDER BY e.app_key)sql",
          {}, [&](sqlite3_stmt* row) {
              out.push_back({textAt(row, 0), sqlite3_column_int64(row, 1),
                             sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3),
                             sqlite3_column_int64(row, 4)});
          });
    return out;
}

bool CollectorStore::hasApp(const std::string& key) {
    std::lock_guard lock(readMutex_);
    bool found = false;
    // LIMIT 1 stops at the first matching envelope, so the callback runs at most once.
    query(reader_, "SELECT 1 FROM envelopes WHERE app_key = ?1 LIMIT 1", {key},
          [&](sqlite3_stmt*) { found = true; });
    return found;
}

PulseStore::Summary CollectorStore::summary(const std::string& key,
                                            const std::vector<std::int64_t>& bounds,
                                            std::size_t top) {
    // The values bind the key as ?1, the bounds as ?2 through ?(bounds.size()+1), and top after
    // them. With 8 bounds (7 periods), from is ?2, to is ?9 and topParam is ?10.
    checkBounds(bounds);
    const std::size_t n = bounds.size() - 1;
    std::vector<Value> values{key};
    for (const std::int64_t bound : bounds) values.emplace_back(bound);
    const std::string from = "?2", to = "?" + std::to_string(bounds.size() + 1);
    const std::string topParam = "?" + std::to_string(bounds.size() + 2);
    values.emplace_back(static_cast<std::int64_t>(top));
    const std::string with = std::string("WITH ") + kSessionsOfApp + "," + kEventsOfApp;

    Summary out;
    out.days.resize(n);
    std::lock_guard lock(readMutex_);
    loadPeriods(reader_, bounds);
    // Column 0 of the per-period queries is the period index, from 0 to n-1. A period that returns
    // no row keeps the value resize gave it.
    const auto day = [&](sqlite3_stmt* row) -> Day& {
        return out.days.at(static_cast<std::size_t>(sqlite3_column_int64(row, 0)));
    };
    // daily holds each session of the app starting in [first bound, last bound) with its period,
    // device and duration. The duration is the session's duration, else end minus start, else 0.
    // It feeds the count query and the median query. In the median query, a day with 4 sessions
    // averages ranks (4+1)/2 = 2 and (4+2)/2 = 3, while a day with 5 takes rank 3 twice.
    const std::string daily = with +
                              ", daily AS MATERIALIZED (SELECT p.i AS i, sess.dev AS dev,"
                              " sess.dur AS dur FROM sess JOIN periods p ON " +
                              inPeriod("sess.t", bounds) + " WHERE sess.t >= " + from +
                              " AND sess.t < " + to + ")";
    // count(DISTINCT dev) leaves out sessions whose device is NULL.
    query(reader_, daily + " SELECT i, count(*), count(DISTINCT dev) FROM daily GROUP BY i", values,
          [&](sqlite3_stmt* row) {
              Day& d = day(row);
              d.sessions = sqlite3_column_int64(row, 1);
              d.activeDevices = sqlite3_column_int64(row, 2);
          });
    // The median: the middle duration of each day's, or the mean of the middle two.
    query(reader_, daily + R"sql(,
      ranked AS (SELECT i, dur, row_number() OVER (PARTITION BY i ORDER BY dur) AS r,
                        count(*) OVER (PARTITION BY i) AS n FROM daily)
      SELECT i, avg(dur) FROM ranked WHERE r IN ((n + 1) / 2, (n + 2) / 2) GROUP BY i)sql",
          values,
          [&](sqlite3_stmt* row) { day(row).medianSessionMs = sqlite3_column_double(row, 1); });
    // firsts holds each device's earliest session start over all of the app's data. A device
    // therefore counts as new only in the period holding its first session ever, and devices first
    // seen before the range count nowhere.
    query(reader_,
          with + " SELECT p.i, count(*) FROM firsts JOIN periods p ON " +
              inPeriod("firsts.f", bounds) + " WHERE firsts.f >= " + from + " AND firsts.f < " +
              to + " GROUP BY p.i",
          values, [&](sqlite3_stmt* row) { day(row).newDevices = sqlite3_column_int64(row, 1); });
    query(reader_,
          with + " SELECT p.i, count(*) FROM ev JOIN periods p ON " + inPeriod("ev.ts", bounds) +
              " WHERE ev.ts >= " + from + " AND ev.ts < " + to + " GROUP BY p.i",
          values, [&](sqlite3_stmt* row) { day(row).events = sqlite3_column_int64(row, 1); });

    // Appends (text, count) pairs in the order the query returns them.
    const auto counts = [&](const std::string& select, Counts& into) {
        query(reader_, with + select, values, [&](sqlite3_stmt* row) {
            into.emplace_back(textAt(row, 0), sqlite3_column_int64(row, 1));
        });
    };
    // Events are ranked by count, with ties broken by name, and at most top rows are kept. Events
    // without a name are grouped under the empty string.
    counts(" SELECT coalesce(name, ''), count(*) AS c FROM ev WHERE ts >= " + from + " AND ts < " +
               to + " GROUP BY 1 ORDER BY c DESC, 1 LIMIT " + topParam,
           out.topEvents);
    counts(
        " SELECT coalesce(g.page_name, ''), count(*) AS c FROM sess JOIN pages g"
        " ON g.session_row = sess.row WHERE sess.t >= " +
            from + " AND sess.t < " + to + " GROUP BY 1 ORDER BY c DESC, 1 LIMIT " + topParam,
        out.topPages);
    // Counts distinct devices per version among sessions in the range, with no limit on rows. The
    // empty string stands for no version, or for neither OS nor OS version in the second query.
    counts(" SELECT av, count(DISTINCT dev) AS c FROM sess WHERE t >= " + from + " AND t < " + to +
               " GROUP BY 1 ORDER BY c DESC, 1",
           out.appVersions);
    counts(" SELECT osv, count(DISTINCT dev) AS c FROM sess WHERE t >= " + from + " AND t < " + to +
               " GROUP BY 1 ORDER BY c DESC, 1",
           out.osVersions);
    // A crashed session: one with an error of the same app under its id, whichever
    // envelope brought the error.
    query(reader_,
          with + R"sql(
      SELECT count(*), coalesce(sum(EXISTS (
               SELECT 1 FROM errors r JOIN envelopes e ON e.id = r.envelope_id
               WHERE r.session_id = sess.sid AND e.app_key = ?1)), 0)
      FROM sess WHERE t >= )sql" +
              from + " AND t < " + to,
          values, [&](sqlite3_stmt* row) {
              // The sum over zero sessions would be NULL, which is why the query coalesces it to
              // 0.
              out.sessions = sqlite3_column_int64(row, 0);
              out.crashedSessions = sqlite3_column_int64(row, 1);
          });
    return out;
}

// A cohort is the devices whose first session falls in period c. Each cohort's active[w - c]
// counts those of its devices with a session in period w, for w >= c. active[0] equals newDevices,
// because each device's first session puts it in act for its own cohort period.
std::vector<PulseStore::Cohort> CollectorStore::retention(const std::string& key,
                                                          const std::vector<std::int64_t>& bounds) {
    checkBounds(bounds);
    const std::size_t n = bounds.size() - 1;
    std::vector<Value> values{key};
    for (const std::int64_t bound : bounds) values.emplace_back(bound);
    const std::string with = std::string("WITH ") + kSessionsOfApp + R"sql(,
      cohort AS (SELECT p.i AS c, firsts.dev AS dev FROM firsts JOIN periods p ON )sql" +
                             inPeriod("firsts.f", bounds) + R"sql(),
      act AS (SELECT DISTINCT p.i AS w, sess.dev AS dev FROM sess JOIN periods p ON )sql" +
                             inPeriod("sess.t", bounds) + ")";
    std::vector<Cohort> out(n);
    // Cohort i can only be seen in periods i to n-1, so it gets n - i slots. For example, with 3
    // periods the slots are 3, 2 and 1.
    for (std::size_t i = 0; i < n; ++i) out[i].active.assign(n - i, 0);
    std::lock_guard lock(readMutex_);
    loadPeriods(reader_, bounds);
    query(reader_, with + " SELECT c, count(*) FROM cohort GROUP BY c", values,
          [&](sqlite3_stmt* row) {
              out.at(static_cast<std::size_t>(sqlite3_column_int64(row, 0))).newDevices =
                  sqlite3_column_int64(row, 1);
          });
    query(reader_,
          with +
              " SELECT cohort.c, act.w, count(*) FROM cohort JOIN act ON act.dev = cohort.dev"
              " AND act.w >= cohort.c GROUP BY 1, 2",
          values, [&](sqlite3_stmt* row) {
              const auto c = static_cast<std::size_t>(sqlite3_column_int64(row, 0));
              const auto w = static_cast<std::size_t>(sqlite3_column_int64(row, 1));
              // The join keeps w >= c, and w < n, so w - c stays inside the cohort's n - c slots.
              out.at(c).active.at(w - c) = sqlite3_column_int64(row, 2);
          });
    return out;
}

std::vector<std::int64_t> CollectorStore::funnel(const std::string& key,
                                                 const std::vector<std::string>& steps,
                                                 std::int64_t fromMs, std::int64_t toMs) {
    if (steps.empty()) return {};
    // ?1 is the key, ?2 and ?3 bound the range, and step k's name is ?(4+k). Only CTE names and
    // parameter numbers are spliced into the text.
    std::vector<Value> values{key, fromMs, toMs};
    // Step k: per device the earliest time it recorded the event after step k-1's.
    std::string sql = std::string("WITH ") + kEventsOfApp +
                      ", s0 AS (SELECT dev, min(ts) AS t FROM ev WHERE name = ?4 AND ts >= ?2"
                      " AND ts < ?3 AND dev IS NOT NULL GROUP BY dev)";
    std::string select = " SELECT (SELECT count(*) FROM s0)";
    values.emplace_back(steps[0]);
    // Step k joins the devices of step k-1 and keeps the earliest time of step k strictly after
    // that device's step k-1 time and before ?3. For example, with steps {open, buy} a device
    // counts for buy only if a buy follows its first open. A buy at the same timestamp as that
    // open does not count.
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const std::string s = "s" + std::to_string(k), before = "s" + std::to_string(k - 1);
        sql += ", " + s + " AS (SELECT ev.dev AS dev, min(ev.ts) AS t FROM ev JOIN " + before +
               " ON ev.dev = " + before + ".dev AND ev.ts > " + before + ".t WHERE ev.name = ?" +
               std::to_string(4 + k) + " AND ev.ts < ?3 GROUP BY ev.dev)";
        select += ", (SELECT count(*) FROM " + s + ")";
        values.emplace_back(steps[k]);
    }
    // The select returns a single row with one count per step.
    std::vector<std::int64_t> out(steps.size(), 0);
    std::lock_guard lock(readMutex_);
    query(reader_, sql + select, values, [&](sqlite3_stmt* row) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            out[k] = sqlite3_column_int64(row, static_cast<int>(k));
        }
    });
    return out;
}
