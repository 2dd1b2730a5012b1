/*
 * Tests Pasteboard, named boards kept as files in a directory chosen per test. find only opens an
 * existing board, while create makes one. A board stores a JSON value for each type string. Names
 * that are empty, hidden or path-like are refused. A file that fails to parse is renamed aside and
 * the board reads as empty. A final test forks several processes that write to one board at once
 * and checks that no value is lost.
 */
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::Json;
using platform::Pasteboard;

class PasteboardTest : public ::testing::Test {
  protected:
    // The process id keeps parallel test runs in separate directories.
    fs::path dir = fs::temp_directory_path() / ("hs-pasteboards-" + std::to_string(::getpid()));
    void SetUp() override { Pasteboard::setDirectory(dir); }
    void TearDown() override {
        // Clearing the directory first means no board points into the folder about to be removed.
        Pasteboard::setDirectory({});
        fs::remove_all(dir);
    }
};

TEST_F(PasteboardTest, FindDoesNotCreateAndItemsKeepTheirTypes) {
    EXPECT_FALSE(Pasteboard::find("org.test.slot.0"));
    auto board = Pasteboard::create("org.test.slot.0");
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->valueForType("t1"));
    ASSERT_TRUE(board->setValue("t1", Json{{"id", "a"}}));
    ASSERT_TRUE(board->setValue("t2", 7));
    auto again = Pasteboard::find("org.test.slot.0");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->valueForType("t1"), (Json{{"id", "a"}}));
    EXPECT_EQ(again->valueForType("t2"), Json(7));
    // Empty, dot-led, slash-containing and parent-relative names are all refused by both create
    // and find.
    for (const char* bad : {"", ".hidden", "a/b", "../up"}) {
        EXPECT_FALSE(Pasteboard::create(bad)) << bad;
        EXPECT_FALSE(Pasteboard::find(bad)) << bad;
    }
}

TEST_F(PasteboardTest, ADamagedFileIsSetAsideAndReadsEmpty) {
    auto board = Pasteboard::create("damaged");
    ASSERT_TRUE(board);
    // Replaces the board's file with truncated JSON.
    std::ofstream(dir / "damaged") << "{\"t\": tru";
    EXPECT_FALSE(board->valueForType("t"));
    // The unreadable file is kept under a .damaged suffix instead of being deleted.
    EXPECT_TRUE(fs::exists(dir / "damaged.damaged"));
    ASSERT_TRUE(board->setValue("t", true));
    EXPECT_EQ(board->valueForType("t"), Json(true));
}

TEST_F(PasteboardTest, WritersInSeveralProcessesLoseNoItem) {
    ASSERT_TRUE(Pasteboard::create("shared"));
    // Four children write 25 keys each, named "child.index", giving 100 distinct keys.
    constexpr int kChildren = 4, kWrites = 25;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            auto board = Pasteboard::find("shared");
            for (int i = 0; i < kWrites; ++i) {
                if (!board || !board->setValue(std::to_string(c) + "." + std::to_string(i), i))
                    _exit(1);
            }
            // _exit ends the child without running the test framework's shutdown in the forked
            // copy.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto board = Pasteboard::find("shared");
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(board->valueForType(std::to_string(c) + "." + std::to_string(i)), Json(i));
}
