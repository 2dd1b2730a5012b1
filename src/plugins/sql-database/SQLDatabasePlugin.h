// The plugin that gives the page SQL databases stored as SQLite files in the app's
// Documents, Library and Library/LocalDatabase folders: open, close and delete a
// database by name, and run statements one at a time or in batches, on the calling
// thread or in the background. A batch marked "atomic" is the page's transaction: it
// stops at its first failing statement and rolls back a transaction it opened and left
// open.
//
// Every call that names a database runs on that database's own serial queue, off the
// main thread and in the order the page sent it: open, statements, close and delete of
// one database never interleave, and a slow statement on one database holds up nothing
// but later work on the same database (no pool thread waits for it). A batch and the
// single-statement call answer from that queue whether or not the page asked for the
// background form. Calls for a name that was never opened answer at once. Connections
// still open when the plugin goes away are closed then; queued work that starts
// afterwards does nothing.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
#include "platform/DispatchQueue.h"
#include "platform/Json.h"
#include "plugins/sql-database/SQLStatementRunner.h"

struct sqlite3;

class SQLDatabasePlugin : public HSPlugin {
  public:
    explicit SQLDatabasePlugin(platform::WebView* webView);
    ~SQLDatabasePlugin() override;

    static void registerClass();

    void pluginInitialize() override;

    // Actions.
    void open(const HSInvokedUrlCommand& command);
    void close(const HSInvokedUrlCommand& command);
    void delete_(const HSInvokedUrlCommand& command);  // the page's "delete"
    void executeSqlBatch(const HSInvokedUrlCommand& command);
    void backgroundExecuteSqlBatch(const HSInvokedUrlCommand& command);
    void executeSql(const HSInvokedUrlCommand& command);
    void backgroundExecuteSql(const HSInvokedUrlCommand& command);

    // The database file of a name in a location ("docs", "libs", "nosync"); nothing for
    // a missing name, an unknown location, or a name that is not a single plain file
    // name (empty, ".", "..", or holding "/", ".." or a NUL).
    std::optional<std::filesystem::path> getDBPath(const platform::Json& name,
                                                   const platform::Json& location) const;
    // Copies www/<name> of the app bundle to the path, when the bundle has it.
    void createFromResource(const std::string& name, const std::filesystem::path& path) const;
    // Runs one statement {"sql", "params"} on the connection named by dbargs {"dbname"}.
    HSPluginResult executeSqlWithDict(const platform::Json& options, const platform::Json& dbargs);

    // The folders of the three locations, as set up by pluginInitialize().
    const std::map<std::string, std::filesystem::path>& appDBPaths() const { return appDBPaths_; }

  private:
    // One per database name the page has opened (or deleted); kept for the plugin's
    // life, so later calls for the name queue behind earlier ones.
    struct Database {
        std::mutex use;         // held while the connection is used (uncontended but for
                                // direct callers of executeSqlWithDict)
        sqlite3* db = nullptr;  // under use; nullptr while closed
        std::unique_ptr<platform::SerialQueue> queue = std::make_unique<platform::SerialQueue>();
    };
    // Shared with queued work, so work that starts after the plugin is gone finds it so.
    struct Store {
        std::mutex mapMutex;  // guards databases
        std::map<std::string, std::unique_ptr<Database>> databases;
        std::atomic<bool> alive{true};
    };

    HSPluginResult openOnQueue(Database& database, const std::string& dbname,
                               const std::filesystem::path& path, bool fromResource);
    // executeSqlWithDict() on a connection the caller holds (nullptr: none): appends the
    // JSON text of the result object, or of the error value and answers false.
    bool executeStatement(sqlite3* db, const platform::Json& options, const platform::Json& dbargs,
                          std::string& out);
    HSPluginResult runBatch(Database* database, const platform::Json& options);
    HSPluginResult runSingle(Database* database, const platform::Json& options);
    void answer(const HSPluginResult& result, const HSInvokedUrlCommand& command);
    // Runs work on the database's queue and answers with its result, unless the plugin
    // is gone by then.
    void onQueue(Database& database, const HSInvokedUrlCommand& command,
                 std::function<HSPluginResult()> work);
    // Runs a batch or statement call on the queue of the database its "dbargs" name.
    void onDatabaseOfCommand(const HSInvokedUrlCommand& command,
                             HSPluginResult (SQLDatabasePlugin::*work)(Database*,
                                                                       const platform::Json&));
    Database& databaseNamed(const std::string& name);     // made on first use
    Database* existingDatabase(const std::string& name);  // nullptr if never made
    static void logThreadSafety();

    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    std::map<std::string, std::filesystem::path> appDBPaths_;
};
