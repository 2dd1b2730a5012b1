#include "CollectorStore.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <variant>

#include "platform/Json.h"

namespace {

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
)sql";

// A value to bind: absent fields become NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

template <class T>
Value valueOf(bool set, const T& value) {
    if (!set) return {};
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value ? Value(*value) : Value();
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return static_cast<std::int64_t>(value);
    }
}

// Field `name` of a record as a bindable value, honouring its is-set flag.
#define FIELD(record, name) valueOf((record).name##IsSet(), (record).name())

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the values in order, steps once, and resets. Returns the changed row count.
    int run(std::initializer_list<Value> values) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        int index = 1;
        for (const Value& value : values) bind(index++, value);
        const int status = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (status != SQLITE_DONE) fail(db_, "insert");
        return sqlite3_changes(db_);
    }

  private:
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

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// An event's attributes as one JSON object text: texts stay texts, the rest integers.
std::string propertiesText(const PTEvent& event) {
    platform::Json object = platform::Json::object();
    if (event.properties()) {
        for (const auto& [key, value] : *event.properties()) {
            if (value.string_valueIsSet() && value.string_value()) {
                object[key] = *value.string_value();
            } else if (value.long_valueIsSet()) {
                object[key] = value.long_value();
            } else {
                object[key] = nullptr;
            }
        }
    }
    return object.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

}  // namespace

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

    Statement envelope, device, session, page, location, event, error;
};

CollectorStore::CollectorStore(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error(message);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        exec(db_, kSchema);
        statements_ = std::make_unique<Statements>(db_);
    } catch (...) {
        statements_.reset();
        sqlite3_close(db_);
        throw;
    }
}

CollectorStore::~CollectorStore() {
    statements_.reset();
    sqlite3_close(db_);
}

CollectorStore::Outcome CollectorStore::store(const CollectorEnvelope::Opened& opened,
                                              std::int64_t receivedMs) {
    const PTEnvelope& envelope = opened.envelope;
    const PTUALogEntry& entry = opened.entry;
    std::lock_guard lock(mutex_);
    Statements& s = *statements_;
    exec(db_, "BEGIN IMMEDIATE");
    try {
        const int inserted = s.envelope.run(
            {*envelope.guid(), *envelope.signature(), *envelope.address(),
             std::int64_t{envelope.serial_num()}, std::int64_t{envelope.ts_secs()},
             std::int64_t{envelope.length()},
             std::int64_t{envelope.codexIsSet() ? envelope.codex() : 0}, receivedMs});
        if (inserted == 0) {
            exec(db_, "ROLLBACK");
            return Outcome::Duplicate;
        }
        const std::int64_t envelopeId = sqlite3_last_insert_rowid(db_);

        const PTDeviceInfo device = entry.device_info().value_or(PTDeviceInfo());
        const PTAppInfo app = entry.app_info().value_or(PTAppInfo());
        const PTMiscInfo misc = entry.misc_info().value_or(PTMiscInfo());
        const PTClientStats stats = entry.client_stats().value_or(PTClientStats());
        const bool hasResolution = device.resolutionIsSet() && device.resolution();
        const PTResolution resolution = device.resolution().value_or(PTResolution());
        const bool hasActivation = entry.activate_msgIsSet() && entry.activate_msg();
        const bool hasUser = entry.active_userIsSet() && entry.active_user();
        const PTActiveUser user = entry.active_user().value_or(PTActiveUser());
        s.device.run({envelopeId,
                      FIELD(device, device_id),
                      FIELD(device, mac_address),
                      FIELD(device, model),
                      FIELD(device, os),
                      FIELD(device, os_version),
                      hasResolution ? FIELD(resolution, height) : Value(),
                      hasResolution ? FIELD(resolution, width) : Value(),
                      FIELD(device, is_jailbroken),
                      FIELD(app, key),
                      FIELD(app, version),
                      FIELD(app, package_name),
                      FIELD(app, sdk_type),
                      FIELD(app, sdk_version),
                      FIELD(app, channel),
                      FIELD(app, wrapper_type),
                      FIELD(app, wrapper_version),
                      FIELD(misc, time_zone),
                      FIELD(misc, language),
                      FIELD(misc, country),
                      FIELD(misc, carrier),
                      FIELD(misc, display_name),
                      FIELD(misc, access_type),
                      FIELD(stats, successful_requests),
                      FIELD(stats, failed_requests),
                      FIELD(stats, last_request_spent_ms),
                      hasActivation ? FIELD(*entry.activate_msg(), ts) : Value(),
                      hasUser ? FIELD(user, puid) : Value(),
                      hasUser ? FIELD(user, provider) : Value()});

        if (entry.sessionsIsSet() && entry.sessions()) {
            for (const PTSession& session : *entry.sessions()) {
                s.session.run({envelopeId, FIELD(session, id), FIELD(session, start_time),
                               FIELD(session, end_time), FIELD(session, duration)});
                const std::int64_t sessionRow = sqlite3_last_insert_rowid(db_);
                if (session.pagesIsSet() && session.pages()) {
                    std::int64_t position = 0;
                    for (const PTPage& page : *session.pages()) {
                        s.page.run({sessionRow, position++, FIELD(page, page_name),
                                    FIELD(page, duration)});
                    }
                }
                if (session.locationsIsSet() && session.locations()) {
                    for (const PTLocation& location : *session.locations()) {
                        s.location.run({sessionRow, FIELD(location, lat), FIELD(location, lng),
                                        FIELD(location, ts)});
                    }
                }
            }
        }

        if (entry.instant_msgsIsSet() && entry.instant_msgs()) {
            for (const PTInstantMsg& message : *entry.instant_msgs()) {
                const Value sessionId = FIELD(message, id);
                auto events = [&](const auto& list, const char* kind) {
                    if (!list) return;
                    for (const PTEvent& event : *list) {
                        s.event.run({envelopeId, sessionId, std::string(kind), FIELD(event, name),
                                     FIELD(event, ts), FIELD(event, duration), FIELD(event, acc),
                                     propertiesText(event)});
                    }
                };
                if (message.eventsIsSet()) events(message.events(), "event");
                if (message.game_eventsIsSet()) events(message.game_events(), "game");
                if (message.errorsIsSet() && message.errors()) {
                    for (const PTError& error : *message.errors()) {
                        s.error.run({envelopeId, sessionId, FIELD(error, ts), FIELD(error, context),
                                     FIELD(error, source)});
                    }
                }
            }
        }
        exec(db_, "COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return Outcome::Stored;
}
