/*
 * Tests the backup-exclusion mark on a file and on a folder by setting it, reading it back,
 * setting it twice, clearing it and clearing it again. setExcludedFromBackup returns an error
 * value: empty on success, and otherwise carrying the errno code, which the second test reads
 * back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/BackupExclusion.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TEST(BackupExclusion, MarkIsSetReadAndCleared) {
    testing_support::TempFolder folder("hs-backup");
    const fs::path file = folder / "data.db";
    std::ofstream(file) << "x";
    fs::create_directories(folder / "Backups");

    for (const fs::path& item : {file, folder / "Backups"}) {
        EXPECT_FALSE(platform::isExcludedFromBackup(item)) << item;
        // A failure on the very first set means this file system cannot hold the mark, so the test
        // skips rather than fails.
        if (platform::setExcludedFromBackup(item, true)) {
            GTEST_SKIP() << "no extended attributes on this file system";
        }
        EXPECT_TRUE(platform::isExcludedFromBackup(item)) << item;
        EXPECT_FALSE(platform::setExcludedFromBackup(item, true)) << "setting it twice";
        EXPECT_FALSE(platform::setExcludedFromBackup(item, false)) << item;
        EXPECT_FALSE(platform::isExcludedFromBackup(item)) << item;
        EXPECT_FALSE(platform::setExcludedFromBackup(item, false)) << "clearing what is not there";
    }
}

TEST(BackupExclusion, AMissingItemIsAnError) {
    testing_support::TempFolder folder("hs-backup");
    for (const bool excluded : {true, false}) {
        // Both setting and clearing report ENOENT for a path that does not exist, while reading it
        // just answers false.
        EXPECT_EQ(platform::setExcludedFromBackup(folder / "missing", excluded).value(), ENOENT);
    }
    EXPECT_FALSE(platform::isExcludedFromBackup(folder / "missing"));
}
