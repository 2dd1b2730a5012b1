// Web storage backup: which side is newer, the safe copy, backup and restore item by
// item with their answers, the excluded-from-backup mark and the start-up repairs.
#include "host/HSLocalStorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/AppFolders.h"
#include "platform/UserDefaults.h"
#include "support/CaptureLog.h"
#include "support/FileText.h"
#include "support/TempAppHome.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::readFileText;
using testing_support::TestHost;

namespace {

// Parent folders are made first, because std::ofstream does not create them and would write
// nothing.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Moves a file's date by the given seconds from now.
void age(const fs::path& file, int seconds) {
    // With -100 the file looks 100 seconds old, and with 100 it is newer than anything written
    // now. The newer-than checks below depend on this.
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

// Each test gets its own temporary app home. start() builds a fresh TestHost with the chosen
// BackupWebStorage setting and registers HSLocalStorage under the service LocalStorage.
class HSLocalStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        caches_ = platform::AppFolders::cachesPath();
        backups_ = platform::AppFolders::documentsPath() / "Backups";
    }
    // The host, and with it the plugin, is destroyed before the fixture's members, app_ among
    // them.
    void TearDown() override { host_.reset(); }

    // Each call replaces the previous host, which is how a test stands in for the next launch. The
    // returned pointer stays owned by the host.
    HSLocalStorage* start(const std::string& type = "local") {
        host_ = std::make_unique<TestHost>();
        host_->setSetting("BackupWebStorage", type);
        return static_cast<HSLocalStorage*>(host_->registerPlugin(
            std::make_unique<HSLocalStorage>(host_->webView()), "HSLocalStorage", "LocalStorage"));
    }

    testing_support::TempAppHome app_{"hs-webstorage"};
    // Reading app_ here works because app_ is declared first and so is constructed before this
    // member.
    const fs::path root_ = app_.root();
    fs::path caches_, backups_;
    std::unique_ptr<TestHost> host_;
};

// file(a, b) is true only when a exists and either b is missing or a is strictly newer. item
// applies the same rule to folders.
TEST_F(HSLocalStorageTest, NewerThanRules) {
    const fs::path a = root_ / "a", b = root_ / "b";
    EXPECT_FALSE(HSBackupInfo::file(a.string(), b.string()));  // neither exists
    write(a, "a");
    EXPECT_TRUE(HSBackupInfo::file(a.string(), b.string()));   // b has no date
    EXPECT_FALSE(HSBackupInfo::file(b.string(), a.string()));  // a has none
    write(b, "b");
    age(a, -100);
    EXPECT_FALSE(HSBackupInfo::file(a.string(), b.string()));
    EXPECT_TRUE(HSBackupInfo::file(b.string(), a.string()));
    age(b, -100);
    EXPECT_FALSE(HSBackupInfo::file(a.string(), b.string()));  // same date: not newer

    // Folders: one newer file inside is enough.
    const fs::path x = root_ / "x", y = root_ / "y";
    write(x / "one", "1");
    write(x / "sub" / "two", "2");
    write(y / "one", "1");
    write(y / "sub" / "two", "2");
    // x's files are aged, so y's copies are newer. Moving one nested file of x into the future is
    // then enough to make the whole folder newer, which shows that item walks subfolders.
    for (const auto* f : {"one", "sub/two"}) age(x / f, -100);
    EXPECT_FALSE(HSBackupInfo::item(x.string(), y.string()));
    age(x / "sub" / "two", 100);
    EXPECT_TRUE(HSBackupInfo::item(x.string(), y.string()));
    // A missing source folder is never newer.
    EXPECT_FALSE(HSBackupInfo::item((root_ / "none").string(), y.string()));
}

// copyFrom replaces the destination with the source. On failure it returns false and fills error.
TEST_F(HSLocalStorageTest, CopyReplacesWholeOrNotAtAll) {
    std::string error;
    EXPECT_FALSE(
        HSLocalStorage::copyFrom((root_ / "missing").string(), (root_ / "d").string(), error));
    EXPECT_EQ(error, (root_ / "missing").string() + " file does not exist.");

    write(root_ / "s" / "f", "new");
    // The destination already holds a file the source lacks. That file's absence afterwards shows
    // a replacement and not a merge.
    write(root_ / "deep" / "d" / "old", "old");
    ASSERT_TRUE(
        HSLocalStorage::copyFrom((root_ / "s").string(), (root_ / "deep" / "d").string(), error));
    EXPECT_EQ(readFileText(root_ / "deep" / "d" / "f"), "new");
    EXPECT_FALSE(fs::exists(root_ / "deep" / "d" / "old"));
    // Nothing left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "deep"), fs::directory_iterator()), 1);

    // A destination under a file cannot be made; the source stays as it was.
    write(root_ / "blocker", "file");
    EXPECT_FALSE(HSLocalStorage::copyFrom((root_ / "s").string(),
                                          (root_ / "blocker" / "d").string(), error));
    EXPECT_EQ(readFileText(root_ / "s" / "f"), "new");
}

// Runs a full cycle: a first launch with nothing to restore, a backup through a bridge call, the
// caches wiped, and a new host that restores the data during start-up.
TEST_F(HSLocalStorageTest, BackupAfterChangesAndRestoreAfterTheCachesWereCleared) {
    HSLocalStorage* storage = start();
    // backupInfo lists pairs of live path and backup path in a fixed order. The first pair is the
    // localStorage file, and the third is the websql folder.
    ASSERT_EQ(storage->backupInfo().size(), 3u);
    EXPECT_EQ(storage->backupInfo()[0].original, (caches_ / "file__0.localstorage").string());
    EXPECT_EQ(storage->backupInfo()[0].backup, (backups_ / "localstorage.appdata.db").string());
    EXPECT_EQ(storage->backupInfo()[2].backup, (backups_ / "websqldbs.appdata.db").string());
    EXPECT_FALSE(storage->shouldRestore());  // first launch: nothing to restore

    write(caches_ / "file__0.localstorage", "page data");
    write(caches_ / "file__0" / "v1" / "db.sqlite3", "indexed");
    // The batch uses the page's queued-call form: callback id, service, action and arguments.
    host_->runBatch(R"([["LocalStorage1","LocalStorage","backup",[]]])");
    host_->drain();
    const auto results = host_->deliveredResults();
    // Three items but two results. The item whose live copy was never written reports nothing, and
    // each backed-up item sends its own message.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].message, "Backed up: localStorage database");
    EXPECT_EQ(results[1].message, "Backed up: websql databases");
    EXPECT_FALSE(results[0].keepCallback);
    EXPECT_EQ(readFileText(backups_ / "localstorage.appdata.db"), "page data");
    EXPECT_EQ(readFileText(backups_ / "websqldbs.appdata.db" / "v1" / "db.sqlite3"), "indexed");
    // After the backup no live copy is newer than its backup, so shouldBackup is false.
    EXPECT_FALSE(storage->shouldBackup());

    // The system clears the caches; the next start brings the data back before any page.
    fs::remove_all(caches_);
    fs::create_directories(caches_);
    CaptureLog log;
    // The new host restores during start-up, so the data is back before the test reads it.
    start();
    EXPECT_EQ(readFileText(caches_ / "file__0.localstorage"), "page data");
    EXPECT_EQ(readFileText(caches_ / "file__0" / "v1" / "db.sqlite3"), "indexed");
    EXPECT_TRUE(log.contains("Restored: localStorage database"));
}

// Each item's result is sent separately, so a failing first item does not stop the second.
TEST_F(HSLocalStorageTest, EachItemReportsItsOwnOutcome) {
    start();
    // A first item that cannot be copied (not a regular file), a second that can.
    fs::create_directories(caches_);
    // A FIFO at the localStorage path is not a regular file, so copying it fails.
    ASSERT_EQ(::mkfifo((caches_ / "file__0.localstorage").c_str(), 0600), 0);
    write(caches_ / "Databases.db", "main");
    write(backups_ / "localstorage.appdata.db", "earlier copy");
    // The earlier copy is aged so that the FIFO counts as newer and a backup of it is attempted.
    age(backups_ / "localstorage.appdata.db", -1000);
    host_->runBatch(R"([["LocalStorage2","LocalStorage","backup",[]]])");
    host_->drain();
    const auto results = host_->deliveredResults();
    ASSERT_EQ(results.size(), 2u);
    // Only the error message's prefix is checked.
    EXPECT_EQ(results[0].status, 9);
    EXPECT_EQ(results[0].message.get<std::string>().rfind(
                  "Error in HSLocalStorage (localStorage database) backup: ", 0),
              0u);
    EXPECT_EQ(results[1].status, 1);
    EXPECT_EQ(results[1].message, "Backed up: websql main database");
    // The failed item's earlier copy is untouched.
    EXPECT_EQ(readFileText(backups_ / "localstorage.appdata.db"), "earlier copy");
}

// With BackupWebStorage set to local, the Backups folder carries the exclude-from-device-backup
// mark. A start with cloud clears it again.
TEST_F(HSLocalStorageTest, LocalBackupsAreExcludedFromTheDeviceBackup) {
    start("local");
    // Setting the mark directly first tells whether the file system supports it at all. When it
    // does not, the test is skipped.
    if (!HSLocalStorage::addSkipBackupAttributeToItemAtURL(backups_.string(), true)) {
        GTEST_SKIP() << "no extended attributes on this file system";
    }
    EXPECT_TRUE(HSLocalStorage::isExcludedFromBackup(backups_.string()));
    start("cloud");
    EXPECT_FALSE(HSLocalStorage::isExcludedFromBackup(backups_.string()));
}

// Covers two start-up repairs. Stored storage paths are rewritten into the current home, and a
// legacy Library store is moved according to the backup type.
TEST_F(HSLocalStorageTest, StartUpRepairs) {
    // Storage paths that point into an earlier container move to this one.
    write(root_ / "old" / "Library" / "Caches" / "x", "");
    Json dict{{"WebKitLocalStorageDatabasePathPreferenceKey",
               (root_ / "old" / "Library" / "Caches").string()},
              {"WebDatabaseDirectory", (root_ / "home" / "Library" / "Caches").string()},
              {"Other", "kept"}};
    // Returns true only when a value changed. Here the old-container path is rewritten, while the
    // path already under home and the unrelated key stay as they are.
    ASSERT_TRUE(HSLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(
        dict, (root_ / "home").string()));
    EXPECT_EQ(dict["WebKitLocalStorageDatabasePathPreferenceKey"],
              (root_ / "home" / "Library" / "Caches").string());
    EXPECT_EQ(dict["Other"], "kept");
    // A second pass finds nothing to change and returns false.
    EXPECT_FALSE(HSLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(
        dict, (root_ / "home").string()));

    // An old "local" backup in Library comes back into the caches folder and goes.
    const fs::path legacy =
        platform::AppFolders::libraryPath() / "WebKit/LocalStorage/file__0.localstorage";
    write(legacy, "legacy");
    // With local, the legacy store moves into the caches folder and WebKitStoreWebDataForBackup
    // becomes false. With cloud the flag becomes true and the caches copy stays.
    HSLocalStorage::fixupDatabaseLocationsWithBackupType("local");
    EXPECT_EQ(readFileText(caches_ / "file__0.localstorage"), "legacy");
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("WebKitStoreWebDataForBackup"));

    // "cloud" leaves the live stores in the caches folder alone.
    HSLocalStorage::fixupDatabaseLocationsWithBackupType("cloud");
    EXPECT_EQ(readFileText(caches_ / "file__0.localstorage"), "legacy");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("WebKitStoreWebDataForBackup"));
}

}  // namespace
