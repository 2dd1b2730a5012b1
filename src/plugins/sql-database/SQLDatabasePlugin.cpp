/*
 * Implements the plugin's actions on SQLite files. Each action reads its options from the
 * command's first argument and finds a per-name Database entry in the shared store. Calls that
 * need a connection hand their work to that entry's serial queue through onQueue. onQueue answers
 * through the command delegate unless the store's alive flag has been cleared. Only open and
 * delete create entries, so statement and close calls for a name never opened answer at once. A
 * connection pointer is read or changed only while its entry's use mutex is held.
 */
#include "plugins/sql-database/SQLDatabasePlugin.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSJSONText.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/AppFolders.h"
#include "platform/BackupExclusion.h"
#include "platform/Log.h"
#include "plugins/sql-database/SQLStatementRunner.h"
#include "plugins/sql-database/SQLiteRegexp.h"
#include "plugins/sql-database/StatementCache.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr auto kOk = HSPluginResultStatus::Ok;
constexpr auto kError = HSPluginResultStatus::Error;

// Gives a reference to a static null value when `object` is not an object or lacks `key`. Lookups
// can therefore be chained, as in member(member(x, "dbargs"), "dbname"), and tested with
// is_string() without checks in between.
const Json& member(const Json& object, const char* key) {
    static const Json absent;
    if (!object.is_object()) return absent;
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

// The argument object at index 0, without copying it; {} when there is none.
const Json& firstArgument(const HSInvokedUrlCommand& command) {
    // The empty object is static, so the reference returned stays valid after the call.
    static const Json empty = Json::object();
    const Json& arguments = command.arguments();
    if (!arguments.is_array() || arguments.empty() || !arguments[0].is_object()) return empty;
    return arguments[0];
}

HSPluginResult errorText(const char* text) {
    return HSPluginResult::resultWithStatusMessageAsString(kError, text);
}

// A database name is one plain file name inside its location folder.
bool isPlainFileName(const std::string& name) {
    // "..", or a '/', anywhere is rejected, so "a..db" fails as well as "../x", while "notes.db"
    // passes. The NUL test matters because a std::string can hold embedded zero bytes.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

void removeDatabaseFiles(const fs::path& path) {
    // Each error is ignored, so missing side files or a missing main file never make the delete
    // fail.
    std::error_code ignored;
    fs::remove(path, ignored);
    // A leftover journal would be replayed into a new database of the same name.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::remove(fs::path(path.string() + suffix), ignored);
    }
}

}  // namespace

// The plain and background forms of each statement call map to handlers that queue the same way.
SQLDatabasePlugin::SQLDatabasePlugin(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("open", &SQLDatabasePlugin::open);
    registerAction("close", &SQLDatabasePlugin::close);
    registerAction("delete", &SQLDatabasePlugin::delete_);
    registerAction("executeSqlBatch", &SQLDatabasePlugin::executeSqlBatch);
    registerAction("backgroundExecuteSqlBatch", &SQLDatabasePlugin::backgroundExecuteSqlBatch);
    registerAction("executeSql", &SQLDatabasePlugin::executeSql);
    registerAction("backgroundExecuteSql", &SQLDatabasePlugin::backgroundExecuteSql);
}

SQLDatabasePlugin::~SQLDatabasePlugin() {
    // Cleared first, so tasks that have not started yet return without answering.
    store_->alive = false;
    std::map<std::string, std::unique_ptr<Database>> databases;
    {
        std::lock_guard map(store_->mapMutex);
        // The entries are swapped out under the lock, then torn down without it, because resetting
        // a queue waits for its running task.
        databases.swap(store_->databases);
    }
    for (auto& [name, database] : databases) {
        // Waits for a statement still running; queued work finds the plugin gone.
        database->queue.reset();
        // The connection is closed only after its queue is gone, so no task can still be using it.
        if (database->db != nullptr) sqldb::StatementCache::close(database->db);
    }
}

void SQLDatabasePlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<SQLDatabasePlugin>("SQLDatabasePlugin");
}

void SQLDatabasePlugin::pluginInitialize() {
    platform::log("Initializing SQLDatabasePlugin");
    // Cleared so that a second initialization rebuilds the three locations from scratch.
    appDBPaths_.clear();

    const fs::path docs = platform::AppFolders::documentsPath();
    platform::logf("Detected docs path: %@", docs.string());
    appDBPaths_["docs"] = docs;

    const fs::path libs = platform::AppFolders::libraryPath();
    platform::logf("Detected Library path: %@", libs.string());
    appDBPaths_["libs"] = libs;

    const fs::path nosync = libs / "LocalDatabase";
    std::error_code ec;
    // A failed check counts as "not a directory", and the code goes on to try creating it.
    if (fs::is_directory(nosync, ec)) {
        platform::logf("no cloud sync at path: %@", nosync.string());
        appDBPaths_["nosync"] = nosync;
        return;
    }
    // create_directory returns false with no error when the path already exists, for example as a
    // file. In that case the message below falls back to the file_exists text.
    if (fs::create_directory(nosync, ec) && !ec) {
        if (const auto error = platform::setExcludedFromBackup(nosync, true)) {
            platform::logf("IGNORED: error setting nobackup flag in LocalDatabase directory: %@",
                           error.message());
        }
        platform::logf("no cloud sync at path: %@", nosync.string());
        appDBPaths_["nosync"] = nosync;
    } else {
        const std::string reason =
            ec ? ec.message() : std::make_error_code(std::errc::file_exists).message();
        platform::logf("WARNING: error adding LocalDatabase directory: %@", reason);
        // Databases in the "nosync" location then live directly in the Library folder.
        appDBPaths_["nosync"] = libs;
    }
}

// Locations are looked up in appDBPaths_, so before pluginInitialize() every location is unknown.
// For example, "a.db" in "libs" gives <Library>/a.db.
std::optional<fs::path> SQLDatabasePlugin::getDBPath(const Json& name, const Json& location) const {
    if (!name.is_string() || !location.is_string()) return std::nullopt;
    const auto& dbname = name.get_ref<const std::string&>();
    if (!isPlainFileName(dbname)) return std::nullopt;
    const auto folder = appDBPaths_.find(location.get<std::string>());
    if (folder == appDBPaths_.end()) return std::nullopt;
    return folder->second / dbname;
}

void SQLDatabasePlugin::createFromResource(const std::string& name, const fs::path& path) const {
    const fs::path source = platform::AppFolders::bundlePath() / "www" / name;
    std::error_code ec;
    // A failed existence check counts as no resource, and open then creates an empty database.
    if (!fs::exists(source, ec)) return;
    platform::logf("Found prepopulated DB: %@", source.string());
    // copy_file with default options fails when the target exists; the caller copies only when the
    // target is missing. A failure is only logged.
    if (fs::copy_file(source, path, ec)) {
        platform::logf("Copied prepopulated DB content to: %@", path.string());
    } else {
        platform::logf("Unable to copy DB file: %@", ec.message());
    }
}

void SQLDatabasePlugin::open(const HSInvokedUrlCommand& command) {
    const Json& options = firstArgument(command);
    const Json& name = member(options, "name");
    const Json& givenLocation = member(options, "dblocation");
    // "docs" applies only when dblocation is absent or null; a non-string location makes getDBPath
    // fail.
    const Json location = givenLocation.is_null() ? Json("docs") : givenLocation;

    const auto path = getDBPath(name, location);
    if (!path) {
        platform::log("No db name specified for open");
        logThreadSafety();
        answer(errorText("You must specify database name"), command);
        return;
    }
    // Only the key's presence counts, so any value, even false, requests the copy.
    const bool fromResource = options.contains("createFromResource");
    // The entry is keyed by the name alone, whatever the location.
    Database& database = databaseNamed(name.get<std::string>());
    onQueue(database, command,
            [this, &database, path = *path, fromResource, dbname = name.get<std::string>()] {
                return openOnQueue(database, dbname, path, fromResource);
            });
}

HSPluginResult SQLDatabasePlugin::openOnQueue(Database& database, const std::string& dbname,
                                              const fs::path& path, bool fromResource) {
    std::lock_guard use(database.use);
    // An open connection is reused whatever path this call asked for.
    if (database.db != nullptr) {
        platform::logf("Reusing existing database connection for db name %@", dbname);
        logThreadSafety();
        return HSPluginResult::resultWithStatusMessageAsString(kOk, "Database opened");
    }

    platform::logf("open full db path: %@", path.string());
    std::error_code ec;
    // The copy happens only for a missing file; an error from exists() also counts as missing.
    if (!fs::exists(path, ec) && fromResource) createFromResource(dbname, path);

    sqlite3* db = nullptr;
    // Multi-thread mode for the connection: only its database's queue uses it, so
    // SQLite's own per-call mutex would only add cost.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqldb::StatementCache::close(db);  // the handle is allocated even when opening fails
        return errorText("Unable to open DB");
    }
    // The regexp function is registered on every new connection before it becomes visible to other
    // calls.
    sqldb::registerRegexpFunction(db);
    // This is the first read of the file. A file SQLite cannot read as a database therefore fails
    // here rather than at the page's first statement.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        sqldb::StatementCache::close(db);
        logThreadSafety();
        return errorText("Unable to open DB with key");
    }
    // The connection is stored only after the read succeeds; on failure database.db stays nullptr.
    database.db = db;
    logThreadSafety();
    return HSPluginResult::resultWithStatusMessageAsString(kOk, "Database opened");
}

void SQLDatabasePlugin::close(const HSInvokedUrlCommand& command) {
    const Json& options = firstArgument(command);
    // The "path" key carries the database name here, not a file path.
    const Json& name = member(options, "path");
    if (!name.is_string()) {
        platform::log("No db name specified for close");
        answer(errorText("You must specify database path"), command);
        return;
    }
    const std::string dbname = name.get<std::string>();
    Database* database = existingDatabase(dbname);
    if (database == nullptr) {
        platform::logf("close: db name was not open: %@", dbname);
        answer(errorText("Specified db was not open"), command);
        return;
    }
    // Behind the work already queued for this database, and only that.
    onQueue(*database, command, [database, dbname] {
        std::lock_guard use(database->use);
        // Checked again on the queue because an earlier close or delete may already have cleared
        // the connection.
        if (database->db == nullptr) {
            platform::logf("close: db name was not open: %@", dbname);
            return errorText("Specified db was not open");
        }
        platform::logf("close db name: %@", dbname);
        sqldb::StatementCache::close(database->db);
        database->db = nullptr;
        return HSPluginResult::resultWithStatusMessageAsString(kOk, "DB closed");
    });
}

void SQLDatabasePlugin::delete_(const HSInvokedUrlCommand& command) {
    const Json& options = firstArgument(command);
    const Json& name = member(options, "path");
    const Json& givenLocation = member(options, "dblocation");
    const Json location = givenLocation.is_null() ? Json("docs") : givenLocation;
    const auto path = getDBPath(name, location);
    if (!path) {
        platform::log("No db name specified for delete");
        answer(errorText("You must specify database path"), command);
        return;
    }
    // The entry is made even for a name never opened, so the delete is ordered against later opens
    // of that name.
    Database& database = databaseNamed(name.get<std::string>());
    onQueue(database, command, [&database, path = *path] {
        std::error_code ec;
        // Checked before taking the lock: a missing file answers with an error and leaves any open
        // connection alone.
        if (!fs::is_regular_file(path, ec)) {
            platform::logf("delete: db was not found: %@", path.string());
            return errorText("The database does not exist on that path");
        }
        platform::logf("delete full db path: %@", path.string());
        std::lock_guard use(database.use);
        // The connection is closed before its files are removed, so SQLite holds nothing on them.
        if (database.db != nullptr) {
            sqldb::StatementCache::close(database.db);
            database.db = nullptr;
        }
        removeDatabaseFiles(path);
        return HSPluginResult::resultWithStatusMessageAsString(kOk, "DB deleted");
    });
}

void SQLDatabasePlugin::executeSqlBatch(const HSInvokedUrlCommand& command) {
    onDatabaseOfCommand(command, &SQLDatabasePlugin::runBatch);
}

void SQLDatabasePlugin::backgroundExecuteSqlBatch(const HSInvokedUrlCommand& command) {
    onDatabaseOfCommand(command, &SQLDatabasePlugin::runBatch);
}

void SQLDatabasePlugin::executeSql(const HSInvokedUrlCommand& command) {
    onDatabaseOfCommand(command, &SQLDatabasePlugin::runSingle);
}

void SQLDatabasePlugin::backgroundExecuteSql(const HSInvokedUrlCommand& command) {
    onDatabaseOfCommand(command, &SQLDatabasePlugin::runSingle);
}

// Runs on the calling thread, not the queue. The use lock keeps it from interleaving with queued
// work on the same connection.
HSPluginResult SQLDatabasePlugin::executeSqlWithDict(const Json& options, const Json& dbargs) {
    const Json& dbname = member(dbargs, "dbname");
    Database* database = dbname.is_string() ? existingDatabase(dbname.get<std::string>()) : nullptr;
    std::unique_lock<std::mutex> use;
    if (database != nullptr) use = std::unique_lock(database->use);
    std::string text;
    const bool ok = executeStatement(database ? database->db : nullptr, options, dbargs, text);
    return HSPluginResult::resultWithStatusMessageAsJSONText(ok ? kOk : kError, std::move(text));
}

// The checks run in order: dbname first, then the connection, then the SQL. Their failure is a
// JSON string, whereas a failure in the runner appends an error object from SQLite.
bool SQLDatabasePlugin::executeStatement(sqlite3* db, const Json& options, const Json& dbargs,
                                         std::string& out) {
    const char* failure = nullptr;
    const Json& sql = member(options, "sql");
    if (!member(dbargs, "dbname").is_string()) {
        failure = "You must specify database path";
    } else if (db == nullptr) {
        failure = "No such database, you must open it first";
    } else if (!sql.is_string()) {
        failure = "You must specify a sql query to execute";
    }
    if (failure != nullptr) {
        hs_appendJSONString(out, failure);
        return false;
    }
    return sqldb::SQLStatementRunner::run(db, sql.get_ref<const std::string&>(),
                                          member(options, "params"), out);
}

HSPluginResult SQLDatabasePlugin::runBatch(Database* database, const Json& options) {
    const Json& dbargs = member(options, "dbargs");
    const Json& executes = member(options, "executes");
    // An atomic batch is the page's transaction: it stops at its first failure, and a
    // transaction it opened and did not finish is rolled back, so the connection is
    // never left inside it (a failed COMMIT leaves the transaction open, and a statement
    // that ends it by itself would let the rest commit one by one).
    const bool atomic = member(options, "atomic") == true;
    std::unique_lock<std::mutex> use;
    if (database != nullptr) use = std::unique_lock(database->use);
    sqlite3* db = database ? database->db : nullptr;
    // Taken before any statement runs. If the page was already inside a transaction, the batch
    // leaves that transaction for the page to end.
    const bool outsideTransaction = db == nullptr || sqlite3_get_autocommit(db) != 0;

    // The answer's text is written in one pass: each entry is
    // {"qid", "type": "success", "result"} or {"qid", "type": "error", "error", "result"}.
    std::string text = "[";
    // When executes is not an array, the answer is "[]" with status Ok.
    if (executes.is_array()) {
        bool first = true;
        for (const Json& statement : executes) {
            if (!first) text += ',';
            first = false;
            text += "{\"qid\":";
            // A missing qid is written as null; the replace handler keeps invalid UTF-8 from
            // throwing.
            text += member(statement, "qid").dump(-1, ' ', false, Json::error_handler_t::replace);
            const std::size_t typeAt = text.size();
            text += ",\"type\":\"success\",\"result\":";
            const std::size_t resultAt = text.size();
            const bool ok = executeStatement(db, statement, dbargs, text);
            if (!ok) {
                // Everything after resultAt is the error value. The entry is cut back to the qid
                // and rewritten, for example as {"qid":1,"type":"error","error":"x","result":"x"}.
                const std::string error = text.substr(resultAt);
                text.resize(typeAt);
                text += ",\"type\":\"error\",\"error\":";
                text += error;
                text += ",\"result\":";
                text += error;
            }
            text += '}';
            if (!ok && atomic) {
                // For example, with executes [BEGIN, a failing INSERT], BEGIN turns autocommit
                // off, so the failure issues ROLLBACK and then stops.
                if (outsideTransaction && db != nullptr && sqlite3_get_autocommit(db) == 0) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                }
                break;
            }
        }
    }
    text += ']';
    // Always Ok: failures are reported inside each entry.
    return HSPluginResult::resultWithStatusMessageAsJSONText(kOk, std::move(text));
}

HSPluginResult SQLDatabasePlugin::runSingle(Database* database, const Json& options) {
    const Json& dbargs = member(options, "dbargs");
    std::unique_lock<std::mutex> use;
    if (database != nullptr) use = std::unique_lock(database->use);
    std::string text;
    const bool ok =
        executeStatement(database ? database->db : nullptr, member(options, "ex"), dbargs, text);
    return HSPluginResult::resultWithStatusMessageAsJSONText(ok ? kOk : kError, std::move(text));
}

void SQLDatabasePlugin::answer(const HSPluginResult& result, const HSInvokedUrlCommand& command) {
    // No answer is sent when there is no delegate.
    if (auto* delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

void SQLDatabasePlugin::onQueue(Database& database, const HSInvokedUrlCommand& command,
                                std::function<HSPluginResult()> work) {
    // A copy of the command shares its arguments, so even a large batch is not copied.
    database.queue->async([this, store = store_, command, work = std::move(work)] {
        // The destructor waits for a task that is running, so `this` and the delegate
        // stay valid until the answer is handed over.
        if (!store->alive) return;
        answer(work(), command);
    });
}

void SQLDatabasePlugin::onDatabaseOfCommand(
    const HSInvokedUrlCommand& command,
    HSPluginResult (SQLDatabasePlugin::*work)(Database*, const Json&)) {
    const Json& dbname = member(member(firstArgument(command), "dbargs"), "dbname");
    Database* database = dbname.is_string() ? existingDatabase(dbname.get<std::string>()) : nullptr;
    if (database == nullptr) {
        // No open was ever asked for this name: the answer is an error for each
        // statement, with no connection to wait for.
        answer((this->*work)(nullptr, firstArgument(command)), command);
        return;
    }
    // The command copy is captured and its argument is read again on the queue. The options
    // reference then points into arguments that the closure keeps alive.
    onQueue(*database, command, [this, database, command, work] {
        return (this->*work)(database, firstArgument(command));
    });
}

SQLDatabasePlugin::Database& SQLDatabasePlugin::databaseNamed(const std::string& name) {
    std::lock_guard map(store_->mapMutex);
    // operator[] inserts an empty pointer for a new name, which is filled next. Map nodes never
    // move and are erased only by the destructor, so the reference stays valid after the lock is
    // released.
    auto& entry = store_->databases[name];
    if (!entry) entry = std::make_unique<Database>();
    return *entry;
}

SQLDatabasePlugin::Database* SQLDatabasePlugin::existingDatabase(const std::string& name) {
    std::lock_guard map(store_->mapMutex);
    const auto it = store_->databases.find(name);
    return it == store_->databases.end() ? nullptr : it->second.get();
}

void SQLDatabasePlugin::logThreadSafety() {
    // Reports how the SQLite library was built; it only logs.
    if (sqlite3_threadsafe() != 0) {
        platform::log("Good news: SQLite is thread safe!");
    } else {
        platform::log("Warning: SQLite is not thread safe.");
    }
}
