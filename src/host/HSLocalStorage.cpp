/*
 * Copies the web view's localStorage and WebSQL stores between the caches folder and
 * Documents/Backups. pluginInitialize builds the backupInfo_ list according to the
 * "backupwebstorage" setting and restores from it at once. Backups then run when the app resigns
 * active (directly, or through the delegate's background runner), when the app terminates, and on
 * the page's "backup" action; "restore" is a page action too. Every copy goes through copyFrom,
 * which builds a hidden ".new" item and renames it into place, and copyJournal then brings the
 * write-ahead log along. run takes the copying_ lock, so the background and page paths never copy
 * at the same time.
 */
#include "host/HSLocalStorage.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginResult.h"
#include "platform/AppFolders.h"
#include "platform/BackupExclusion.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

// The generator is seeded once and shared under the lock, because the main thread and the
// background runner can both ask for a suffix. The 64-bit hex value keeps staging names from two
// runs apart.
std::string uniqueSuffix() {
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    return platform::format("%llx", static_cast<unsigned long long>(random()));
}

bool copyItem(const fs::path& from, const fs::path& to, std::error_code& ec) {
    // With recursive, a folder such as "file__0" is copied whole. With copy_symlinks, links are
    // copied as links rather than followed.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

// The web view's stores are SQLite databases in write-ahead mode: recent writes live in
// the "-wal" file beside the database until a checkpoint. A copy of the database goes
// with its log, and a stale log of an earlier copy never stays beside a new database
// (the index "-shm" is rebuilt from the log on open).
void copyJournal(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    // Folders and missing sources have no journal of their own, so nothing is done for them.
    if (!fs::is_regular_file(source, ec)) return;
    const fs::path log = source.string() + "-wal";
    const fs::path copy = destination.string() + "-wal";
    // The index beside the destination is removed whether or not a log is copied. A failure here
    // is ignored.
    fs::remove(destination.string() + "-shm", ec);
    if (fs::exists(log, ec)) {
        // The log is staged under a unique name and renamed, so the destination's log is never
        // half-written.
        const fs::path fresh = copy.string() + "." + uniqueSuffix() + ".new";
        if (fs::copy_file(log, fresh, fs::copy_options::overwrite_existing, ec)) {
            fs::rename(fresh, copy, ec);
        }
        // If the copy or the rename failed, the leftover staging file is removed.
        if (ec) fs::remove(fresh, ec);
    } else {
        // Without a source log, the destination's log from an earlier copy is deleted so it cannot
        // be replayed onto the new database.
        fs::remove(copy, ec);
    }
}

}  // namespace

HSLocalStorage::HSLocalStorage(platform::WebView* webView) : HSPlugin(webView) {
    // Both actions pass on the page's command, so the page receives a result for each item.
    registerAction("backup", [this](const HSInvokedUrlCommand& c) { backup(c); });
    registerAction("restore", [this](const HSInvokedUrlCommand& c) { restore(c); });
}

void HSLocalStorage::pluginInitialize() {
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationWillResignActive, nullptr,
        [this](const platform::Notification&) { onResignActive(); }, this);
    bool cloud = false;
    if (HSCommandDelegate* delegate = commandDelegate()) {
        const auto& settings = delegate->settings();
        const auto type = settings.find("backupwebstorage");
        // Only the exact value "cloud" enables cloud backup. Any other value, no setting or no
        // delegate means local.
        cloud = type != settings.end() && *type == "cloud";
    }
    backupInfo_ = createBackupInfoWithCloudBackup(cloud);
    // Before the first page opens the stores.
    restore(std::nullopt);
}

// A page load restores nothing: the web view has its stores open by then. The copies
// come back at the next start instead (pluginInitialize).
void HSLocalStorage::onReset() {}

// The application is about to end: nothing keeps it running for background work, so the
// copy is made now.
void HSLocalStorage::onAppTerminate() {
    backup(std::nullopt);
}

void HSLocalStorage::onResignActive() {
    const auto& info = platform::AppFolders::infoDictionary();
    const auto exits = info.find("UIApplicationExitsOnSuspend");
    // Only a JSON boolean true counts. A string such as "YES" leaves the normal path in place.
    const bool exitsOnSuspend = exits != info.end() && exits->is_boolean() && exits->get<bool>();
    if (exitsOnSuspend) {
        backup(std::nullopt);
        return;
    }
    // A desktop always multitasks; the process keeps running while the copy is made.
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    // The command delegate waits for its background work before the plugins go.
    delegate->runInBackground([this] { backup(std::nullopt); });
}

bool HSLocalStorage::shouldBackup() const {
    // True as soon as any item would be copied by a backup.
    for (const auto& item : backupInfo_) {
        if (item.shouldBackup()) return true;
    }
    return false;
}

bool HSLocalStorage::shouldRestore() const {
    for (const auto& item : backupInfo_) {
        if (item.shouldRestore()) return true;
    }
    return false;
}

void HSLocalStorage::backup(const std::optional<HSInvokedUrlCommand>& command) {
    run(true, command);
}

void HSLocalStorage::restore(const std::optional<HSInvokedUrlCommand>& command) {
    run(false, command);
}

void HSLocalStorage::run(bool backingUp, const std::optional<HSInvokedUrlCommand>& command) {
    // One copy at a time: a background backup and a page's restore cannot interleave on the same
    // files.
    std::lock_guard<std::mutex> guard(copying_);
    HSCommandDelegate* delegate = commandDelegate();
    // Results are sent only for a command with a callback id, and only when a delegate exists.
    // Each copied item sends its own result, so with the three items the page gets up to three
    // answers, or none when no item qualifies.
    const bool answer = command && command->callbackId() && delegate;
    for (const auto& item : backupInfo_) {
        if (backingUp ? !item.shouldBackup() : !item.shouldRestore()) continue;
        std::string error;
        // A backup copies original to backup, and a restore copies backup to original.
        const bool ok = backingUp ? copyFrom(item.original, item.backup, error)
                                  : copyFrom(item.backup, item.original, error);
        std::string message;
        if (ok) {
            // Example: "Backed up: localStorage database".
            message = platform::format(backingUp ? "Backed up: %@" : "Restored: %@", item.label);
        } else {
            message = platform::format(backingUp ? "Error in HSLocalStorage (%@) backup: %@"
                                                 : "Error in HSLocalStorage (%@) restore: %@",
                                       item.label, error);
        }
        platform::log(message);
        if (answer) {
            delegate->sendPluginResult(
                HSPluginResult::resultWithStatusMessageAsString(
                    ok ? HSPluginResultStatus::Ok : HSPluginResultStatus::Error, message),
                command->callbackId());
        }
    }
}

std::vector<HSBackupInfo> HSLocalStorage::createBackupInfoWithCloudBackup(bool cloudBackup) {
    // The backups folder is created if missing. A creation failure is logged, and the item list is
    // still returned.
    const fs::path caches = platform::AppFolders::cachesPath();
    const fs::path backups = platform::AppFolders::documentsPath() / "Backups";
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) {
        platform::logf("Error creating %@: %@", backups.string(), ec.message());
    } else {
        // The skip flag is the reverse of cloud: with cloud on, the folder stays in the device
        // backup, and with it off, the folder is excluded.
        addSkipBackupAttributeToItemAtURL(backups.string(), !cloudBackup);
    }
    // Result: caches/file__0.localstorage pairs with Documents/Backups/localstorage.appdata.db,
    // and the other two rows are paired the same way.
    return createBackupInfoWithTargetDir(caches.string(), backups.string(), false, false, true);
}

std::vector<HSBackupInfo> HSLocalStorage::createBackupInfoWithTargetDir(
    const std::string& targetDir, const std::string& backupDir, bool targetDirNests,
    bool backupDirNests, bool rename) {
    // A nested directory gets "WebKit/LocalStorage" appended. Example: "/lib" becomes
    // "/lib/WebKit/LocalStorage".
    const fs::path target =
        targetDirNests ? fs::path(targetDir) / "WebKit/LocalStorage" : fs::path(targetDir);
    const fs::path backup =
        backupDirNests ? fs::path(backupDir) / "WebKit/LocalStorage" : fs::path(backupDir);
    struct Row {
        const char* label;
        const char* original;
        const char* renamed;
    } rows[] = {
        {"localStorage database", "file__0.localstorage", "localstorage.appdata.db"},
        {"websql main database", "Databases.db", "websqlmain.appdata.db"},
        {"websql databases", "file__0", "websqldbs.appdata.db"},
    };
    std::vector<HSBackupInfo> items;
    for (const auto& row : rows) {
        HSBackupInfo info;
        info.label = row.label;
        info.original = (target / row.original).string();
        // The rename flag changes only the backup side's name; the original side always keeps the
        // store's own name.
        info.backup = (backup / (rename ? row.renamed : row.original)).string();
        items.push_back(std::move(info));
    }
    return items;
}

bool HSLocalStorage::addSkipBackupAttributeToItemAtURL(const std::string& path, bool skip) {
    // A returned error is truthy on failure. It is logged with only the item's file name, and the
    // method then reports false.
    if (const auto error = platform::setExcludedFromBackup(path, skip)) {
        platform::logf("Error excluding %@ from backup %@", fs::path(path).filename().string(),
                       error.message());
        return false;
    }
    return true;
}

bool HSLocalStorage::isExcludedFromBackup(const std::string& path) {
    return platform::isExcludedFromBackup(path);
}

bool HSLocalStorage::copyFrom(const std::string& s, const std::string& d, std::string& error) {
    std::error_code ec;
    // A missing source leaves the destination untouched and sets the error to "<path> file does
    // not exist."
    if (!fs::exists(s, ec)) {
        error = platform::format("%@ file does not exist.", s);
        return false;
    }
    const fs::path destination(d);
    const fs::path parent = destination.parent_path();
    fs::create_directories(parent, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // The new copy is made beside the destination and renamed into place, so the
    // destination is always either the old item or the whole new one.
    const fs::path fresh =
        parent / ("." + destination.filename().string() + "." + uniqueSuffix() + ".new");
    const fs::path old =
        parent / ("." + destination.filename().string() + "." + uniqueSuffix() + ".bak");
    // If the copy fails, the partial staging item is removed and the destination is untouched.
    if (!copyItem(s, fresh, ec)) {
        error = ec.message();
        fs::remove_all(fresh, ec);
        return false;
    }
    const bool hadOld = fs::exists(destination, ec);
    if (hadOld) {
        // The old item is moved aside rather than deleted, so it can be put back if the final
        // rename fails.
        fs::rename(destination, old, ec);
        if (ec) {
            error = ec.message();
            fs::remove_all(fresh, ec);
            return false;
        }
    }
    fs::rename(fresh, destination, ec);
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        fs::remove_all(fresh, ignored);
        // Errors go to a separate code here, so the first failure's message is the one reported.
        if (hadOld) fs::rename(old, destination, ignored);
        return false;
    }
    // The old item is removed only after the new one is in place.
    if (hadOld) fs::remove_all(old, ec);
    // The journal follows the database only after a successful copy.
    copyJournal(s, destination);
    return true;
}

void HSLocalStorage::fixupDatabaseLocationsWithBackupType(const std::string& type) {
    // The preference paths are fixed before the old backups are moved back.
    verifyAndFixDatabaseLocations();
    restoreLegacyDatabaseLocationsWithBackupType(type);
}

bool HSLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(platform::Json& dict,
                                                                   const std::string& root) {
    // The result tells the caller whether anything changed, so the file is rewritten only then.
    if (!dict.is_object()) return false;
    bool changed = false;
    std::error_code ec;
    for (const char* key :
         {"WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory"}) {
        const auto found = dict.find(key);
        if (found == dict.end() || !found->is_string()) continue;
        const std::string path = found->get<std::string>();
        // A path that starts with root, or that does not exist, is left as it is. Traced: an
        // existing "/old/Library/Caches" under root "/app" becomes "/app/Library/Caches" when that
        // folder exists, and "/app/Library/WebKit" otherwise.
        if (path.rfind(root, 0) == 0 || !fs::exists(path, ec)) continue;
        const fs::path caches = fs::path(root) / "Library/Caches";
        *found =
            fs::exists(caches, ec) ? caches.string() : (fs::path(root) / "Library/WebKit").string();
        changed = true;
    }
    return changed;
}

void HSLocalStorage::verifyAndFixDatabaseLocations() {
    // The application's container is its home; its preferences file is JSON.
    const fs::path root = platform::AppFolders::homePath();
    const fs::path file = root / "Library/Preferences" /
                          (platform::AppFolders::bundleIdentifierAsFileName() + ".json");
    std::ifstream in(file);
    if (!in) return;
    // The parse does not throw. An unreadable file is discarded and left unwritten.
    platform::Json dict = platform::Json::parse(in, nullptr, false);
    in.close();
    if (dict.is_discarded() ||
        !verifyAndFixDatabaseLocationsWithAppPlistDict(dict, root.string())) {
        return;
    }
    // The log records whether the atomic write succeeded.
    const bool written = platform::writeFileAtomically(file, dict.dump(2));
    platform::UserDefaults::standard().synchronize();
    platform::logf("Fix applied for database locations?: %@", written ? "YES" : "NO");
}

void HSLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(const std::string& type) {
    const std::string library = platform::AppFolders::libraryPath().string();
    const std::string caches = platform::AppFolders::cachesPath().string();
    const std::string backups = (platform::AppFolders::documentsPath() / "Backups").string();
    std::vector<HSBackupInfo> items;
    // Cloud traced: library/WebKit/LocalStorage/file__0.localstorage is the original and
    // Backups/localstorage.appdata.db the backup. Otherwise: caches/file__0.localstorage is the
    // original and library/WebKit/LocalStorage/file__0.localstorage the backup.
    if (type == "cloud") {
        // Only the backups folder: the caches folder is where this web view keeps its
        // live stores, and treating them as an old backup would delete them at every
        // start.
        items = createBackupInfoWithTargetDir(library, backups, true, false, true);
    } else {
        items = createBackupInfoWithTargetDir(caches, library, false, true, false);
    }
    std::error_code ec;
    for (const auto& item : items) {
        // Items without a backup are skipped. An existing backup is removed after the optional
        // restore, whether or not that copy succeeded.
        if (!fs::exists(item.backup, ec)) continue;
        if (item.shouldRestore()) {
            platform::logf("Restoring old webstorage backup. From: '%@' To: '%@'.", item.backup,
                           item.original);
            std::string ignored;
            copyFrom(item.backup, item.original, ignored);
        }
        platform::logf("Removing old webstorage backup: '%@'.", item.backup);
        fs::remove_all(item.backup, ec);
    }
    // The backup type is stored as a boolean default: true only for "cloud".
    platform::UserDefaults::standard().setObject("WebKitStoreWebDataForBackup", type == "cloud");
}
