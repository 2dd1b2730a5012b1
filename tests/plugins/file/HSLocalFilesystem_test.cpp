// The local file system on a real folder: path mapping, the operations' error codes, and
// the ways out of a root that must all fail without touching anything outside it.
#include "plugins/file/HSLocalFilesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/CaptureLog.h"
#include "support/FileText.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::readFileText;

namespace {

// Status that getFileForURL results are compared against; GetFileCodes checks the message code
// only for results with another status.
constexpr int kOk = 1;

// Each test gets a fresh temporary folder holding root/a.txt ("abcdef"), an empty root/dir and a
// sibling outside/secret.txt ("secret"); the file system is rooted at root/, so outside/ is the
// place no operation may read or change.
class HSLocalFilesystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(base_ / "root" / "dir");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "root" / "a.txt") << "abcdef";
        std::ofstream(base_ / "outside" / "secret.txt") << "secret";
        // The root is given with a trailing "/", yet MapsPathsBothWaysInsideTheRootOnly expects
        // fsRoot() to equal the path without it.
        fsys_ = std::make_unique<HSLocalFilesystem>("persistent", (base_ / "root").string() + "/");
    }

    // Every URL names the "persistent" file system on localhost; text is a path starting with "/",
    // or empty for the root, and a parse failure is reported with that text.
    HSFilesystemURL url(const std::string& text) {
        auto parsed =
            HSFilesystemURL::fileSystemURLWithString("hsfile://localhost/persistent" + text);
        EXPECT_TRUE(parsed) << text;
        return *parsed;
    }
    // Failed results carry a numeric code as their message; any other message, such as an entry
    // object or a listing, gives -1, so it never matches an expected code.
    int code(const HSPluginResult& result) {
        return result.message().is_number() ? result.message().get<int>() : -1;
    }
    fs::path root() const { return base_ / "root"; }

    // Members are destroyed in reverse order, so fsys_ goes before the temporary folder it is
    // rooted in.
    testing_support::TempFolder base_{"hs-localfs"};
    std::unique_ptr<HSLocalFilesystem> fsys_;
    testing_support::CaptureLog log_;
};

// ".." removes the segment before it and is dropped at the top, so "/a/../../../b/c/.." keeps only
// b: a is popped, the two extra ".." vanish, b and c are pushed, and the last ".." pops c. The
// relative "a/./b" comes back as given.
TEST_F(HSLocalFilesystemTest, NormalizePath) {
    EXPECT_EQ(HSLocalFilesystem::normalizePath("/a/b/../../c"), "/c");
    EXPECT_EQ(HSLocalFilesystem::normalizePath("/../x"), "/x");
    EXPECT_EQ(HSLocalFilesystem::normalizePath("a/./b"), "a/./b");
    EXPECT_EQ(HSLocalFilesystem::normalizePath("/a/../../../b/c/.."), "/b");
    EXPECT_EQ(HSLocalFilesystem::normalizePath("/"), "/");
}

TEST_F(HSLocalFilesystemTest, MapsPathsBothWaysInsideTheRootOnly) {
    EXPECT_EQ(fsys_->fsRoot(), root().string());
    // A query is cut off before mapping and a trailing "/" is dropped; the reverse mapping gives a
    // full path starting with "/", and the URL made from a native path escapes its space.
    EXPECT_EQ(fsys_->filesystemPathForFullPath("/a.txt?x=1"), (root() / "a.txt").string());
    EXPECT_EQ(fsys_->filesystemPathForFullPath("/dir/"), (root() / "dir").string());
    EXPECT_EQ(fsys_->fullPathForFileSystemPath((root() / "dir" / "x").string()), "/dir/x");
    // A sibling folder that merely starts with the root's name is not inside it.
    EXPECT_FALSE(fsys_->fullPathForFileSystemPath(root().string() + "-evil/x"));
    EXPECT_EQ(fsys_->URLforFilesystemPath((root() / "a b.txt").string())->url().string(),
              "hsfile://localhost/persistent/a%20b.txt");
}

// A URL's query is not part of the file's name, but an escaped "?" ("%3F") is: the
// file is found, listed and described by its whole name.
TEST_F(HSLocalFilesystemTest, AnEscapedQuestionMarkIsPartOfTheName) {
    std::ofstream(root() / "a?b.txt") << "q";
    // The escape is decoded only after the query is split off: a raw "?" starts the query, so
    // "/a.txt?b.txt" names a.txt, while "%3F" stays in the name and a later "?v=1" is still
    // dropped.
    EXPECT_EQ(fsys_->filesystemPathForURL(url("/a%3Fb.txt")), (root() / "a?b.txt").string());
    EXPECT_EQ(fsys_->filesystemPathForURL(url("/a.txt?b.txt")), (root() / "a.txt").string());
    EXPECT_EQ(fsys_->filesystemPathForURL(url("/a%3Fb.txt?v=1")), (root() / "a?b.txt").string());
    const auto entry = fsys_->makeEntryForLocalURL(url("/a%3Fb.txt"));
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["name"], "a?b.txt");
    EXPECT_EQ((*entry)["fullPath"], "/a?b.txt");
    // Only nativeURL keeps the name escaped; name and fullPath hold the decoded "?".
    EXPECT_EQ((*entry)["nativeURL"], "file://" + (root() / "a%3Fb.txt").string());
    bool listed = false;
    const HSPluginResult entries = fsys_->readEntriesAtURL(url("/"));
    for (const auto& e : entries.message())
        listed = listed || (e["name"] == "a?b.txt" && e["fullPath"] == "/a?b.txt");
    EXPECT_TRUE(listed);
}

// Besides the three links leading outside, inner-link points at a.txt inside the root. Each path
// is put through every operation, and only their effects on outside/ are checked after the loop.
TEST_F(HSLocalFilesystemTest, NoWayOutOfTheRoot) {
    fs::create_symlink(base_ / "outside", root() / "out");
    fs::create_symlink(base_ / "outside" / "secret.txt", root() / "secret-link");
    fs::create_symlink(base_ / "outside" / "new.txt", root() / "dangling");
    fs::create_symlink(root() / "a.txt", root() / "inner-link");
    const std::string longName(300, 'n');
    const std::string escapes[] = {
        "/../outside/secret.txt",  // climbs no higher than the root: names root/outside/...
        "/%2e%2e/outside/secret.txt",
        "/%2E%2e/%2e%2E/outside/secret.txt",
        "/dir/../../outside/secret.txt",
        "/out/secret.txt",  // through a link to a folder outside
        "/out/new.txt",
        "/secret-link",   // a link to a file outside
        "/dangling",      // a link to a file outside that does not exist yet
        "/a.txt%00.png",  // NUL
        "/" + longName,   // over-long name
    };
    // Each may name a place inside the root (".." is clamped there), never one outside.
    for (const auto& path : escapes) {
        SCOPED_TRACE(path);
        const auto target = url(path);
        if (const auto local = fsys_->filesystemPathForURL(target)) {
            // A mapped path must begin with the root plus "/" as text and also once links are
            // resolved by weakly_canonical; only the second test catches "/out/secret.txt", which
            // as text lies inside the root.
            EXPECT_EQ(local->rfind(root().string() + "/", 0), 0u) << *local;
            EXPECT_EQ(fs::weakly_canonical(*local).string().rfind(root().string(), 0), 0u)
                << *local;
        }
        fsys_->readFileAtURL(target, 0, -1, [&](auto data, auto, int) {
            EXPECT_FALSE(data && std::string(data->begin(), data->end()) == "secret");
        });
        EXPECT_FALSE(fsys_->openForReading(target));
        const std::vector<std::uint8_t> bytes = {'x'};
        // The results of these mutating calls are ignored; what they did to outside/ is checked
        // after the loop.
        fsys_->writeToFileAtURL(target, bytes, true);
        fsys_->truncateFileAtURL(target, 0);
        // Here the path is the name given to getFile under the root URL, with create set, so it is
        // also tried as a new file.
        fsys_->getFileForURL(url(""), path, {{"create", true}});
        fsys_->removeFileAtURL(target);
        fsys_->recursiveRemoveFileAtURL(target);
    }
    // The links themselves lead nowhere.
    for (const char* link : {"/out/secret.txt", "/secret-link", "/dangling"}) {
        SCOPED_TRACE(link);
        // Through each link, both the entry lookup and a write get code 1.
        EXPECT_EQ(code(fsys_->entryForLocalURI(url(link))), 1);
        EXPECT_EQ(code(fsys_->writeToFileAtURL(url(link), std::vector<std::uint8_t>{'x'}, false)),
                  1);
    }
    EXPECT_EQ(readFileText(base_ / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(base_ / "outside" / "new.txt"));
    // outside/ still holds only secret.txt, so no operation made a file there under any other
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "outside"), fs::directory_iterator()),
              1);
    // A link that stays inside the root works.
    EXPECT_EQ(fsys_->entryForLocalURI(url("/inner-link")).status(), HSPluginResultStatus::Ok);
    // An absolute name asked of getFile stays inside the directory.
    const auto inside = fsys_->getFileForURL(url("/dir"), "/etc/passwd", {{"create", false}});
    // The result is code 1, the same as the missing-file case in GetFileCodes, and no file outside
    // the root is reached.
    EXPECT_EQ(code(inside), 1);
}

// Cases run in order against the root URL and share state: new.txt (create given as the number 1)
// and newdir are made here and checked after the loop. A failing case expects status 6 and its
// code, for example 12 for an exclusive create of the existing a.txt and 11 for a directory asked
// as a file or the reverse; a passing case expects status 1.
TEST_F(HSLocalFilesystemTest, GetFileCodes) {
    struct Case {
        const char* path;
        Json options;
        int status;
        int code;
    };
    const Case cases[] = {
        {"a.txt", {{"create", true}, {"exclusive", true}}, 6, 12},
        {"missing", {{"create", false}}, 6, 1},
        {"dir", {{"create", false}, {"getDir", false}}, 6, 11},
        {"a.txt", {{"getDir", true}}, 6, 11},
        {"sub/x", {{"create", true}}, 6, 3},
        {"a:b", {{"create", true}}, 6, 5},
        {"a.txt", {{"create", "yes"}}, 1, 0},  // options count only as booleans or numbers
        {"new.txt", {{"create", 1}}, 1, 0},
        {"newdir", {{"create", true}, {"getDir", true}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = fsys_->getFileForURL(url(""), c.path, c.options);
        EXPECT_EQ(static_cast<int>(result.status()), c.status);
        if (c.status != kOk) {
            EXPECT_EQ(code(result), c.code);
        }
    }
    EXPECT_TRUE(fs::is_regular_file(root() / "new.txt"));
    EXPECT_TRUE(fs::is_directory(root() / "newdir"));
    const auto entry = fsys_->getFileForURL(url("/dir"), "b", {{"create", true}}).message();
    EXPECT_EQ(entry, (Json{{"isFile", true},
                           {"isDirectory", false},
                           {"fullPath", "/dir/b"},
                           {"name", "b"},
                           {"filesystemName", "persistent"},
                           {"nativeURL", "file://" + (root() / "dir" / "b").string()}}));
}

TEST_F(HSLocalFilesystemTest, ParentRemovalAndEntries) {
    // The parent of "/" is "/" itself, and a parent's fullPath ends in "/", as "/dir/" for
    // "/dir/x", which does not exist yet.
    EXPECT_EQ(fsys_->getParentForURL(url("/")).message()["fullPath"], "/");
    EXPECT_EQ(fsys_->getParentForURL(url("/dir/x")).message()["fullPath"], "/dir/");
    std::ofstream(root() / "dir" / "x") << "x";
    // Plain removal of a directory that is not empty gives code 9 and of a missing path code 1;
    // the root then lists only a.txt and dir.
    EXPECT_EQ(code(fsys_->removeFileAtURL(url("/dir"))), 9);
    EXPECT_EQ(code(fsys_->removeFileAtURL(url("/nothing"))), 1);
    const auto listing = fsys_->readEntriesAtURL(url("/")).message();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(fsys_->recursiveRemoveFileAtURL(url("/dir")).status(), HSPluginResultStatus::Ok);
    EXPECT_FALSE(fs::exists(root() / "dir"));
    EXPECT_EQ(code(fsys_->readEntriesAtURL(url("/dir"))), 1);
}

TEST_F(HSLocalFilesystemTest, WritesReadsAndTruncates) {
    // Zero bytes: OK with 0 and no file made.
    auto zero = fsys_->writeToFileAtURL(url("/empty.txt"), {}, false);
    EXPECT_EQ(zero.message(), 0);
    EXPECT_FALSE(fs::exists(root() / "empty.txt"));
    const std::string text = "xyz";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // a.txt holds "abcdef": truncating to 2 leaves "ab" and returns the new length, then appending
    // "xyz" returns the 3 bytes written.
    EXPECT_EQ(fsys_->truncateFileAtURL(url("/a.txt"), 2).message(), 2);
    EXPECT_EQ(fsys_->writeToFileAtURL(url("/a.txt"), bytes, true).message(), 3);
    EXPECT_EQ(readFileText(root() / "a.txt"), "abxyz");
    std::string slice;
    // Start is inclusive and end exclusive, so bytes 1 and 2 of "abxyz" are "bx"; the type comes
    // from the .txt extension.
    fsys_->readFileAtURL(url("/a.txt"), 1, 3, [&](auto data, auto mime, int error) {
        ASSERT_TRUE(data);
        slice.assign(data->begin(), data->end());
        EXPECT_EQ(mime, "text/plain");
        EXPECT_EQ(error, 0);
    });
    EXPECT_EQ(slice, "bx");
    // Ranges beyond the end read what is there.
    std::size_t sizes[2] = {9, 9};
    fsys_->readFileAtURL(url("/a.txt"), 4, 1000, [&](auto data, auto, int) {
        if (data) sizes[0] = data->size();
    });
    fsys_->readFileAtURL(url("/a.txt"), 9, -1, [&](auto data, auto, int) {
        if (data) sizes[1] = data->size();
    });
    EXPECT_EQ(sizes[0], 1u);
    EXPECT_EQ(sizes[1], 0u);
}

// Cases build on each other: the fourth copies dir to dir-2, the fifth copies dir into
// dir-2/again, which must not count as copying into itself, a file copied onto the existing dir-2
// gives 12, and the last moves dir-2 over the empty folder. Afterwards empty/ holds dir's copy and
// again/, dir-2 is gone and dir is untouched.
TEST_F(HSLocalFilesystemTest, CopyAndMoveRules) {
    fs::create_directories(root() / "r" / "dir" / "inner");
    std::ofstream(root() / "r" / "dir" / "inner" / "f") << "f";
    fs::create_directories(root() / "r" / "empty");
    std::ofstream(root() / "r" / "file") << "file";
    struct Case {
        const char* source;
        const char* destination;
        const char* name;
        bool copy;
        int code;  // 0: succeeds
    };
    const Case cases[] = {
        {"/r/dir", "/r/dir", "sub", false, 9},  // into itself
        {"/r/dir", "/r/dir/inner", "x", true, 9},
        {"/r/dir", "/r", "dir", true, 9},  // onto itself
        {"/r/dir", "/r", "dir-2", true, 0},
        {"/r/dir", "/r/dir-2", "again", true, 0},  // a sibling whose name starts alike
        {"/r/file", "/r", "empty", false, 9},      // a file onto a directory
        {"/r/file", "/r", "dir-2", true, 12},
        {"/r/missing", "/r", "x", true, 1},
        {"/r/file", "/r/missing", "x", true, 1},
        {"/r/dir-2", "/r", "empty", false, 0},  // a directory replaces an empty one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination + "/" + c.name);
        HSPluginResult result;
        // One file system serves as both source and destination; the result arrives only through
        // the callback.
        fsys_->copyFileToURL(url(c.destination), c.name, *fsys_, url(c.source), c.copy,
                             [&](const HSPluginResult& r) { result = r; });
        if (c.code == 0) {
            EXPECT_EQ(result.status(), HSPluginResultStatus::Ok) << result.message().dump();
        } else {
            EXPECT_EQ(code(result), c.code);
        }
    }
    EXPECT_EQ(readFileText(root() / "r" / "empty" / "inner" / "f"), "f");
    EXPECT_EQ(readFileText(root() / "r" / "empty" / "again" / "inner" / "f"), "f");
    EXPECT_FALSE(fs::exists(root() / "r" / "dir-2"));
    EXPECT_EQ(readFileText(root() / "r" / "dir" / "inner" / "f"), "f");
}

TEST_F(HSLocalFilesystemTest, MimeTypes) {
    // The type comes from the extension, and a query is ignored; an unknown extension or an empty
    // path gives no type.
    EXPECT_EQ(HSLocalFilesystem::getMimeTypeFromPath("/x/a.png"), "image/png");
    EXPECT_EQ(HSLocalFilesystem::getMimeTypeFromPath("/x/a.css"), "text/css");
    EXPECT_EQ(HSLocalFilesystem::getMimeTypeFromPath("/x/a.mp4?x=1"), "video/mp4");
    EXPECT_FALSE(HSLocalFilesystem::getMimeTypeFromPath("/x/a.zzqq"));
    EXPECT_FALSE(HSLocalFilesystem::getMimeTypeFromPath(""));
}

}  // namespace
