// The file plugin driven through the bridge: every call goes through the command queue as
// a page batch, and every answer is read back from the deliverResult script the scripted
// web view received; the test checks the disk itself.
#include "plugins/file/HSFile.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/PhotoLibrary.h"
#include "plugins/file/HSFilesystemURLProtocol.h"
#include "support/CaptureLog.h"
#include "support/FileText.h"
#include "support/TempAppHome.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::DeliveredResult;
using testing_support::readFileText;
using testing_support::TempAppHome;
using testing_support::TestHost;

namespace {

// These are status values of a delivered answer; on failure the message holds the plugin's own
// code, or sometimes a text, which outcome joins after a slash.
constexpr int kOk = 1;
constexpr int kMalformed = 5;
constexpr int kIo = 6;
constexpr int kError = 9;

class HSFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "photos");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "secret.txt") << "secret";
        // The photo library points at root_/photos, where the read-only tests put their assets.
        platform::PhotoLibrary::setLibraryPath(root_ / "photos");
    }
    void TearDown() override {
        // SetUp is undone in reverse: the host goes before the shared library path is cleared.
        host_.reset();
        platform::PhotoLibrary::setLibraryPath({});
    }

    // An earlier host is dropped first, so a second start replaces the plugin; settings reach the
    // new host before registration, which the preferences test relies on.
    void start(Json settings = Json::object()) {
        host_.reset();
        host_ = std::make_unique<TestHost>();
        for (auto& [key, value] : settings.items()) host_->setSetting(key, value);
        plugin_ = static_cast<HSFile*>(
            host_->registerPlugin(std::make_unique<HSFile>(host_->webView()), "HSFile", "File"));
    }

    // Ids count up per fixture (File1, File2, ...), so each wait matches its own answer; the batch
    // holds one command, [id, "File", action, arguments], as a page sends it. With no answer the
    // failure is recorded and an empty result returned, so the test goes on.
    DeliveredResult call(const std::string& action, Json arguments = Json::array()) {
        const std::string id = "File" + std::to_string(++nextId_);
        host_->runBatch(Json::array({Json::array({id, "File", action, arguments})}).dump());
        if (auto answer = host_->waitForResult(id)) return *answer;
        ADD_FAILURE() << "no answer to " << action << " " << arguments.dump();
        return {};
    }
    // This looks for an answer without waiting, for batches sent by hand and polled with runUntil.
    std::optional<DeliveredResult> answerFor(const std::string& id) const {
        return host_->firstResultFor(id);
    }
    // The status and integer code of an answer, "1" alone for OK.
    static std::string outcome(const DeliveredResult& r) {
        // For example, status 6 with code 1 gives "6/1", and a string message keeps its JSON
        // quotes.
        if (r.status == kOk) return "1";
        return std::to_string(r.status) + "/" + r.message.dump();
    }

    fs::path docs() const { return platform::AppFolders::documentsPath(); }
    fs::path tmp() const { return platform::AppFolders::tmpPath(); }

    // root_ is initialised from app_, so app_ must stay declared before it.
    TempAppHome app_{"hs-file"};
    const fs::path root_ = app_.root();
    std::unique_ptr<TestHost> host_;
    HSFile* plugin_ = nullptr;
    int nextId_ = 0;
    CaptureLog log_;
};

TEST_F(HSFileTest, RegistersTheFileSystemsInOrder) {
    start();
    std::vector<std::string> names;
    for (const auto& root : call("requestAllFileSystems").message)
        names.push_back(root["filesystemName"]);
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                               "library", "library-nosync", "documents",
                                               "documents-nosync", "cache", "bundle"}));
    // The documents-nosync root is the NoCloud folder, which the plugin makes when it starts.
    EXPECT_TRUE(fs::is_directory(docs() / "NoCloud"));

    // The arguments are the type and the size asked for; type 1 is persistent, by default rooted
    // at the documents folder, with "/" as both path and name.
    const auto persistent = call("requestFileSystem", {1, 0});
    EXPECT_EQ(persistent.message["name"], "persistent");
    EXPECT_EQ(persistent.message["root"]["fullPath"], "/");
    EXPECT_EQ(persistent.message["root"]["name"], "/");
    EXPECT_EQ(persistent.message["root"]["nativeURL"], "file://" + docs().string() + "/");
    EXPECT_EQ(call("requestFileSystem", {0, 0}).message["name"], "temporary");
    // An unknown type, a negative one and a type sent as a string all fail alike with status 9 and
    // code 1, and are logged.
    EXPECT_EQ(outcome(call("requestFileSystem", {9, 0})), "9/1");
    EXPECT_EQ(outcome(call("requestFileSystem", {-1, 0})), "9/1");
    EXPECT_EQ(outcome(call("requestFileSystem", {"1", 0})), "9/1");
    EXPECT_TRUE(log_.contains("No filesystem of type requested"));
    // A size of 1e30 is refused with status 6 and code 10, even for a known type.
    EXPECT_EQ(outcome(call("requestFileSystem", {1, 1e30})), "6/10");
}

TEST_F(HSFileTest, PreferencesChooseThePersistentRootAndTheExtras) {
    // Extras keep their given order after the three fixed roots; the repeated cache appears once,
    // and the unknown bogus is only logged.
    start({{"PersistentFileLocation", "Library"}, {"ExtraFileSystems", "cache,root,bogus,cache"}});
    std::vector<std::string> names;
    for (const auto& root : call("requestAllFileSystems").message)
        names.push_back(root["filesystemName"]);
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library", "cache",
                                               "root"}));
    EXPECT_TRUE(log_.contains("Unrecognized extra filesystem identifier: bogus"));
    // Setting PersistentFileLocation to Library roots the persistent system at the library
    // folder's files subfolder.
    EXPECT_EQ(call("requestFileSystem", {1, 0}).message["root"]["nativeURL"],
              "file://" + (platform::AppFolders::libraryPath() / "files").string() + "/");

    // The key is matched in any case, as the logged error shows; the unknown value leaves no
    // persistent root, so type 1 answers with assets-library, the entry that now follows
    // temporary.
    start({{"persistentfilelocation", "elsewhere"}});
    EXPECT_TRUE(
        log_.contains("File plugin configuration error: Please set PersistentFileLocation"));
    EXPECT_EQ(call("requestFileSystem", {1, 0}).message["name"], "assets-library");
}

TEST_F(HSFileTest, ResolvesURLs) {
    start();
    fs::create_directories(docs() / "NoCloud");
    std::ofstream(docs() / "NoCloud" / "n.txt") << "n";
    std::ofstream(docs() / "a b.txt") << "ab";
    const auto nosync =
        call("resolveLocalFileSystemURI", {"file://" + (docs() / "NoCloud" / "n.txt").string()});
    EXPECT_EQ(nosync.message["filesystemName"], "documents-nosync");
    EXPECT_EQ(nosync.message["fullPath"], "/n.txt");
    // A percent-escaped space and a raw one name the same file.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"hsfile://localhost/persistent/a%20b.txt"})
                  .message["name"],
              "a b.txt");
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"hsfile://localhost/persistent/a b.txt"})
                  .message["name"],
              "a b.txt");
    // Another host, an unknown file system, an unparseable string, a number and null are all
    // refused with status 9 and code 5.
    for (const Json& bad : {Json("hsfile://otherhost/persistent/a"),
                            Json("hsfile://localhost/nosuchfs/a"), Json("::"), Json(42), Json()}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(outcome(call("resolveLocalFileSystemURI", {bad})), "9/5");
    }
    // A well-formed URL to a missing file gives status 6 and code 1 instead.
    EXPECT_EQ(outcome(call("resolveLocalFileSystemURI", {"hsfile://localhost/persistent/none"})),
              "6/1");
    // The path is unescaped, giving the native path of "a b.txt".
    EXPECT_EQ(call("_getLocalFilesystemPath", {"hsfile://localhost/persistent/a%20b.txt"}).message,
              (docs() / "a b.txt").string());
    EXPECT_EQ(HSFile::localPathForURL("hsfile://localhost/temporary/x"), (tmp() / "x").string());
    EXPECT_EQ(HSFile::localPathForURL("file://" + (docs() / "x").string()),
              (docs() / "x").string());
    EXPECT_FALSE(HSFile::localPathForURL("file://" + (root_ / "outside" / "secret.txt").string()));
    EXPECT_EQ(outcome(call("_getLocalFilesystemPath", {"http://x/y"})),
              "9/\"Cannot resolve URL to a file\"");
}

TEST_F(HSFileTest, WritesReadsListsCopiesMovesAndRemoves) {
    start();
    const std::string dir = "hsfile://localhost/persistent/";
    // Directory entries end their fullPath with a slash.
    EXPECT_EQ(call("getDirectory", {dir, "notes", {{"create", true}}}).message["fullPath"],
              "/notes/");
    const auto file = call("getFile", {dir + "notes", "a.txt", {{"create", true}}});
    ASSERT_EQ(file.status, kOk);
    const std::string a = dir + "notes/a.txt";
    EXPECT_EQ(call("write", {a, "abcdef", 0}).message, 6);
    // A write ends the file after the written bytes: "abcdef" with "xyz" at 2 becomes "abxyz", and
    // the old "f" is dropped.
    EXPECT_EQ(call("write", {a, "xyz", 2}).message, 3);
    EXPECT_EQ(readFileText(docs() / "notes" / "a.txt"), "abxyz");
    // Start is inclusive and end exclusive, so 1 to 4 of "abxyz" is "bxy".
    EXPECT_EQ(call("readAsText", {a, "utf-8", 1, 4}).message, "bxy");
    // Only UTF-8 is read as text; latin1 fails with status 6, code 5 and a log line.
    EXPECT_EQ(outcome(call("readAsText", {a, "latin1", 0, -1})), "6/5");
    EXPECT_TRUE(log_.contains("Only UTF-8 encodings are currently supported by readAsText"));
    // An end of -1 reads to the end of the file; the .txt name gives the text/plain type.
    EXPECT_EQ(call("readAsDataURL", {a, 0, -1}).message, "data:text/plain;base64,YWJ4eXo=");

    // Bytes in and out, and text that is not UTF-8.
    const std::string bin = dir + "notes/b.bin";
    // The FileBin id lies outside call's File<n> series, so its answer is found with answerFor
    // once runUntil sees it.
    host_->runBatch(R"([["FileBin","File","write",[")" + bin +
                    R"(",{"HSType":"ArrayBuffer","data":"/wCAQQ=="},0]]])");
    platform::MainLoop::runUntil([&] { return answerFor("FileBin").has_value(); });
    EXPECT_EQ(answerFor("FileBin")->message, 4);
    // Bytes travel both ways as an object tagged HSType ArrayBuffer with base64 data.
    EXPECT_EQ(call("readAsArrayBuffer", {bin, 0, -1}).message,
              (Json{{"HSType", "ArrayBuffer"}, {"data", "/wCAQQ=="}}));
    // The binary string gives each byte as one character: four bytes become four characters, which
    // take six bytes in UTF-8.
    EXPECT_EQ(call("readAsBinaryString", {bin, 0, -1}).message, std::string("\u00ff\0\u0080A", 6));
    // The same bytes are not valid UTF-8, so readAsText refuses them.
    EXPECT_EQ(outcome(call("readAsText", {bin, "UTF-8", 0, -1})), "6/5");
    // A write whose data is neither text nor a tagged buffer fails with status 9 and a message
    // instead of a code; negative write positions and truncate sizes fail with status 6 and code
    // 9.
    EXPECT_EQ(outcome(call("write", {bin, Json{{"x", 1}}, 0})), "9/\"Invalid parameter type\"");
    EXPECT_EQ(outcome(call("write", {bin, "x", -1})), "6/9");
    EXPECT_EQ(outcome(call("truncate", {bin, -5})), "6/9");
    // Truncation answers with the new size.
    EXPECT_EQ(call("truncate", {bin, 1}).message, 1);
    EXPECT_EQ(fs::file_size(docs() / "notes" / "b.bin"), 1u);

    const auto meta = call("getFileMetadata", {a}).message;
    EXPECT_EQ(meta["size"], 5);
    EXPECT_EQ(meta["name"], "a.txt");
    // Metadata gives an empty type for .txt, though readAsDataURL above used text/plain.
    EXPECT_EQ(meta["type"], "");
    EXPECT_TRUE(meta["lastModifiedDate"].is_number());

    // notes holds a.txt and b.bin.
    EXPECT_EQ(call("readEntries", {dir + "notes"}).message.size(), 2u);
    // copyTo takes source, parent and new name; a name with a colon is refused with code 5.
    EXPECT_EQ(outcome(call("copyTo", {a, dir, "a:b"})), "6/5");
    EXPECT_EQ(call("copyTo", {a, dir, "copy.txt"}).message["fullPath"], "/copy.txt");
    // With no new name, the directory keeps its own name and moves, contents and all, to the
    // temporary root.
    EXPECT_EQ(call("moveTo", {dir + "notes", "hsfile://localhost/temporary/"}).message["fullPath"],
              "/notes/");
    EXPECT_EQ(readFileText(tmp() / "notes" / "a.txt"), "abxyz");
    EXPECT_FALSE(fs::exists(docs() / "notes"));
    // A missing source and a call without parent or name both answer code 1.
    EXPECT_EQ(outcome(call("copyTo", {dir + "nothing", dir})), "6/1");
    EXPECT_EQ(outcome(call("copyTo", {a})), "6/1");

    // Removing a root fails with code 6 by either action; remove on a non-empty directory gives
    // code 9, while removeRecursively takes the directory and its contents.
    EXPECT_EQ(outcome(call("remove", {dir})), "6/6");
    EXPECT_EQ(outcome(call("removeRecursively", {"hsfile://localhost/temporary"})), "6/6");
    EXPECT_EQ(outcome(call("remove", {"hsfile://localhost/temporary/notes"})), "6/9");
    EXPECT_EQ(outcome(call("removeRecursively", {"hsfile://localhost/temporary/notes"})), "1");
    EXPECT_FALSE(fs::exists(tmp() / "notes"));
    EXPECT_TRUE(fs::exists(docs() / "copy.txt"));

    // The test actions take native paths, not URLs, and answer 1 or 0; a path outside the roots
    // answers 0 even though the file exists.
    EXPECT_EQ(call("testFileExists", {(docs() / "copy.txt").string()}).message, 1);
    EXPECT_EQ(call("testDirectoryExists", {docs().string()}).message, 1);
    EXPECT_EQ(call("testFileExists", {(root_ / "outside" / "secret.txt").string()}).message, 0);
    EXPECT_TRUE(call("getFreeDiskSpace").message.is_string());
}

// A position no file of the volume can reach is refused with code 9, by the write and
// truncate actions and by a write POSTed to the file's URL alike: nothing is written
// anywhere (not at the end of the file instead), nothing is made or cut.
TEST_F(HSFileTest, PositionsBeyondWhatTheFileSystemCanHoldAreRefused) {
    start();
    std::ofstream(docs() / "a.txt") << "abcd";
    const std::string a = "hsfile://localhost/persistent/a.txt";
    const std::string missing = "hsfile://localhost/persistent/new.txt";
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(docs().c_str(), &volume), 0);
    // This is one more than the volume's total size in bytes, blocks times fragment size; for
    // example, 1000 blocks of 4096 bytes give 4096001.
    const std::uint64_t beyondVolume =
        static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize + 1;
    // Each position is tried both as a JSON number and as the decimal text a POST carries.
    struct Case {
        Json position;     // as the page's number
        std::string text;  // as the POST's query
    } cases[] = {
        {1e15, "1000000000000000"},
        {beyondVolume, std::to_string(beyondVolume)},
        {9223372036854775807, "9223372036854775807"},
        {std::uint64_t{9223372036854775808u}, "9223372036854775808"},
    };
    // A protocol object of the test's own sends the POSTs directly, without a web view.
    HSFilesystemURLProtocol protocol;
    // The URL's query carries the shell's write token and the position, and the body is four
    // bytes.
    auto post = [&](const std::string& url, const std::string& position) {
        platform::SchemeRequest request;
        request.method = "POST";
        request.url =
            url + "?hswrite=" + HSFilesystemURLProtocol::writeToken() + "&position=" + position;
        request.body = {'w', 'x', 'y', 'z'};
        return protocol.respond(request).body;
    };
    // Every case must be refused on all five paths, for the existing file and for one not yet
    // made, and must leave both as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(call("write", {a, "wxyz", c.position})), "6/9");
        EXPECT_EQ(outcome(call("truncate", {a, c.position})), "6/9");
        EXPECT_EQ(outcome(call("write", {missing, "wxyz", c.position})), "6/9");
        EXPECT_EQ(post(a, c.text), R"({"code":9})");
        EXPECT_EQ(post(missing, c.text), R"({"code":9})");
        EXPECT_EQ(readFileText(docs() / "a.txt"), "abcd");
        EXPECT_FALSE(fs::exists(docs() / "new.txt"));
    }
    // Positions within reach still write where they say.
    EXPECT_EQ(post(a, "2"), R"({"written":4})");
    // "abcd" with "wxyz" posted at 2 becomes "abwxyz", six bytes, so "!" at 6 lands at the end:
    // "abwxyz!".
    EXPECT_EQ(call("write", {a, "!", 6}).message, 1);
    EXPECT_EQ(readFileText(docs() / "a.txt"), "abwxyz!");
}

TEST_F(HSFileTest, NoActionLeavesAFileSystem) {
    start();
    // Two links inside documents point out of it: one to the outside folder, one straight to
    // secret.txt.
    fs::create_symlink(root_ / "outside", docs() / "out");
    fs::create_symlink(root_ / "outside" / "secret.txt", docs() / "secret-link");
    const std::string p = "hsfile://localhost/persistent";
    const std::string escapes[] = {
        p + "/../../outside/secret.txt",
        p + "/%2e%2e/%2e%2e/outside/secret.txt",
        p + "/%2E%2e/%2E%2E/%2e%2E/outside/secret.txt",
        p + "/out/secret.txt",
        p + "/secret-link",
        p + "/a%00.txt",
        p + "/" + std::string(300, 'x'),
        "file://" + (root_ / "outside" / "secret.txt").string(),
        "hsfile://localhost/root/" + (root_ / "outside" / "secret.txt").string(),
    };
    for (const auto& url : escapes) {
        SCOPED_TRACE(url);
        EXPECT_NE(call("resolveLocalFileSystemURI", {url}).status, kOk);
        EXPECT_NE(call("readAsText", {url, "UTF-8", 0, -1}).status, kOk);
        EXPECT_NE(call("write", {url, "pwned", 0}).status, kOk);
        // Truncate's answer is not checked; the disk checks after the loop show whether it cut
        // anything.
        call("truncate", {url, 0});
        EXPECT_NE(call("remove", {url}).status, kOk);
        EXPECT_NE(call("removeRecursively", {url}).status, kOk);
        EXPECT_NE(call("moveTo", {url, p + "/", "stolen"}).status, kOk);
        // Here the outside URL is the copy's target rather than its source.
        EXPECT_NE(call("copyTo", {p + "/", url, "x"}).status, kOk);
        // For URLs under the persistent prefix, the rest, starting with "/", is tried as a new
        // file name; creation passes only if the new file lands inside documents.
        if (url.rfind(p, 0) == 0) {
            const auto created =
                call("getFile", {p + "/", url.substr(p.size()), {{"create", true}}});
            EXPECT_TRUE(created.status != kOk ||
                        created.message["nativeURL"].get<std::string>().find(docs().string()) !=
                            std::string::npos);
        }
    }
    // secret.txt is untouched and is still the only entry in the outside folder, so nothing was
    // created there.
    EXPECT_EQ(readFileText(root_ / "outside" / "secret.txt"), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "outside"), fs::directory_iterator()),
              1);
    EXPECT_FALSE(fs::exists(docs() / "stolen"));
}

TEST_F(HSFileTest, ThePhotoLibraryIsReadOnly) {
    // Seven bytes with a .png name are written before start.
    std::ofstream(root_ / "photos" / "cat.png", std::ios::binary) << "PNGDATA";
    start();
    // listAssets reports the name, a type from the extension, the size in bytes and an
    // assets-library URL.
    const auto assets = call("listAssets").message;
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0]["name"], "cat.png");
    EXPECT_EQ(assets[0]["type"], "image/png");
    EXPECT_EQ(assets[0]["size"], 7);
    const std::string url = assets[0]["url"];
    EXPECT_EQ(url.rfind("assets-library://asset/asset.PNG?id=", 0), 0u);

    const auto entry = call("resolveLocalFileSystemURI", {url}).message;
    EXPECT_EQ(entry["filesystemName"], "assets-library");
    EXPECT_EQ(entry["nativeURL"], "assets-library:/" + entry["fullPath"].get<std::string>());
    EXPECT_EQ(call("readAsDataURL", {url, 0, -1}).message, "data:image/png;base64,UE5HREFUQQ==");
    // Slices, also through the file system's own URL with its query escaped.
    EXPECT_EQ(call("readAsArrayBuffer", {url, 1, 4}).message["data"], "TkdE");
    // The same asset is reached through hsfile's assets-library root; its '?' is escaped to %3F so
    // the id stays part of the path rather than becoming the URL's query.
    std::string internal =
        "hsfile://localhost/assets-library" + entry["fullPath"].get<std::string>();
    internal.replace(internal.find('?'), 1, "%3F");
    // From 4 to the end of "PNGDATA" is "ATA".
    EXPECT_EQ(call("readAsBinaryString", {internal, 4, -1}).message, "ATA");
    const auto meta = call("getFileMetadata", {url}).message;
    EXPECT_EQ(meta["name"], "cat.png");
    EXPECT_EQ(meta["type"], "image/png");
    EXPECT_EQ(meta["size"], 7);

    const std::string docsURL = "hsfile://localhost/persistent/";
    // Copying out works, and so does a move, but the move leaves the asset in place.
    EXPECT_EQ(call("copyTo", {url, docsURL, "copied.png"}).status, kOk);
    EXPECT_EQ(call("moveTo", {url, docsURL, "moved.png"}).status, kOk);
    EXPECT_EQ(readFileText(docs() / "copied.png"), "PNGDATA");
    EXPECT_EQ(readFileText(docs() / "moved.png"), "PNGDATA");
    EXPECT_TRUE(fs::exists(root_ / "photos" / "cat.png"));

    // Nothing writes into the library: write and truncate get code 6, remove code 9, a child
    // lookup status 5, and a copy into it code 9; getParent gives code 4, and an unknown id code
    // 1.
    EXPECT_EQ(outcome(call("write", {url, "x", 0})), "6/6");
    EXPECT_EQ(outcome(call("truncate", {url, 0})), "6/6");
    EXPECT_EQ(outcome(call("remove", {url})), "6/9");
    EXPECT_EQ(call("getFile", {url, "x"}).status, kMalformed);
    EXPECT_EQ(call("readEntries", {url}).message,
              "readEntries not supported for assets-library URLs.");
    EXPECT_EQ(
        outcome(call("copyTo", {docsURL + "copied.png", "hsfile://localhost/assets-library/"})),
        "6/9");
    EXPECT_EQ(outcome(call("getParent", {url})), "6/4");
    EXPECT_EQ(outcome(call("readAsArrayBuffer",
                           {"assets-library://asset/asset.PNG?id=missing&ext=PNG", 0, -1})),
              "6/1");
    // The asset's bytes are unchanged after every attempt.
    EXPECT_EQ(readFileText(root_ / "photos" / "cat.png"), "PNGDATA");
    (void)kIo;
    (void)kError;
}

}  // namespace
