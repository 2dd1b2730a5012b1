// The plugin that gives the page SQL databases stored as SQLite files in the app's
// Documents, Library and Library/LocalDatabase folders: open, close and delete a
// database by name, and run statements one at a time or in batches, on the calling
// thread or in the background. A batch marked "atomic" is the page's transaction: it
// stops at its first failing statement and rolls back a transaction it opened and left
// open.
//
// open, close and delete run on the main thread; the background actions run their whole
// batch on the global queue. One recursive lock per plugin serialises every use of a
// connection: statements of different calls never interleave, and close and delete wait
// for a running batch before they close a connection. The name-to-connection map has its
// own short lock, so open never waits behind a batch. Connections still open when the
// plugin goes away are closed then; queued background work that starts afterwards does
// nothing.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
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
    // Shared with background work, so a batch that starts after the plugin is gone
    // finds it closed instead of touching a destroyed object.
    struct Store {
        std::recursive_mutex lock;  // held while a connection is used, closed or dropped
        std::mutex mapMutex;        // guards openDBs alone
        std::map<std::string, sqlite3*> openDBs;
        bool alive = true;  // under lock
    };

    // executeSqlWithDict() without the wrapping, so a batch can move the values.
    sqldb::StatementOutcome executeStatement(const platform::Json& options,
                                             const platform::Json& dbargs);
    HSPluginResult runBatch(const platform::Json& options);
    HSPluginResult runSingle(const platform::Json& options);
    void answer(const HSPluginResult& result, const HSInvokedUrlCommand& command);
    // Runs work on the global queue under the plugin's lock, unless the plugin is gone.
    void inBackground(const HSInvokedUrlCommand& command,
                      HSPluginResult (SQLDatabasePlugin::*work)(const platform::Json&));
    sqlite3* connectionNamed(const std::string& name);
    static void logThreadSafety();

    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    std::map<std::string, std::filesystem::path> appDBPaths_;
};
