// Keeps a copy of the page's web storage (local storage, databases) out of the caches
// folder, where the web view keeps it and the system may clear it: backs it up to
// Documents/Backups when the application resigns active or terminates, and restores it
// from there, whichever side is newer. Its class operations also repair the web
// view's storage locations at start-up, before any page loads.
//
// The host creates it for the "BackupWebStorage" preference "local". Restoring happens
// once, when the plugin starts, before the first page opens its storage: the web view
// keeps its stores open while a page runs, so copying under it would corrupt them.
// Backup copies never leave a half-written item: each copy is made beside its
// destination and renamed into place. Backup and restore are serialised.
//
// Actions: "backup", "restore" (each item answered on its own when there is a
// callback). Main thread; the backup on resign runs on the background queue.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSPlugin.h"
#include "host/HSBackupInfo.h"
#include "platform/Json.h"

class HSLocalStorage : public HSPlugin {
  public:
    static constexpr const char* kErrorDomain = "kHSLocalStorageErrorDomain";

    explicit HSLocalStorage(platform::WebView* webView);

    void pluginInitialize() override;
    void onAppTerminate() override;
    void onReset() override;

    // The command may be absent when called internally.
    void backup(const std::optional<HSInvokedUrlCommand>& command);
    void restore(const std::optional<HSInvokedUrlCommand>& command);
    void onResignActive();

    bool shouldBackup() const;
    bool shouldRestore() const;
    const std::vector<HSBackupInfo>& backupInfo() const { return backupInfo_; }

    // The plugin's own items: originals in Library/Caches, copies in Documents/Backups
    // (created; excluded from the device backup unless cloud).
    static std::vector<HSBackupInfo> createBackupInfoWithCloudBackup(bool cloudBackup);
    static std::vector<HSBackupInfo> createBackupInfoWithTargetDir(const std::string& targetDir,
                                                                   const std::string& backupDir,
                                                                   bool targetDirNests,
                                                                   bool backupDirNests,
                                                                   bool rename);
    // Marks (or unmarks) an item as excluded from the device backup; false on failure.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path, bool skip);
    static bool isExcludedFromBackup(const std::string& path);
    // Copies s over d without ever leaving d half-written; false with error on failure.
    static bool copyFrom(const std::string& s, const std::string& d, std::string& error);

    // Start-up repair, before the web view opens its storage.
    static void fixupDatabaseLocationsWithBackupType(const std::string& type);
    static void verifyAndFixDatabaseLocations();
    // Rewrites storage paths that point outside root; true when anything changed.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(platform::Json& dict,
                                                              const std::string& root);
    static void restoreLegacyDatabaseLocationsWithBackupType(const std::string& type);

  private:
    void run(bool backingUp, const std::optional<HSInvokedUrlCommand>& command);

    std::vector<HSBackupInfo> backupInfo_;
    std::mutex copying_;
};
