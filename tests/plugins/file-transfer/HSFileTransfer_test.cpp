// The transfer plugin through the bridge against a real server on loopback: what goes
// on the wire for uploads, what lands on disk for downloads, and every error answer.
#include "plugins/file-transfer/HSFileTransfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/AppFolders.h"
#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "platform/URL.h"
#include "platform/http/HttpClient.h"
#include "plugins/file-transfer/HSFileTransferDelegate.h"
#include "plugins/file/HSFile.h"
#include "support/CaptureLog.h"
#include "support/FileText.h"
#include "support/TempAppHome.h"
#include "support/bridge/TestHost.h"
#include "support/http/TransferTestServer.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::DeliveredResult;
using testing_support::readFileText;
using testing_support::TestHost;

namespace {

// Answer statuses as delivered: kOk on success, kError for the plugin's error answers, kIoError
// where a download target cannot be created.
constexpr int kOk = 1, kIoError = 6, kError = 9;
// The multipart boundary the plugin writes; expected upload bodies are built around it byte for
// byte.
const std::string kBoundary = "+++++org.hybridshell.formBoundary";

// Builds the byte sequence the test server serves, so whole files can be compared; pattern(3) is
// patternByte(0), patternByte(1), patternByte(2).
std::string pattern(std::uint64_t size) {
    std::string s(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) s[i] = TransferTestServer::patternByte(i);
    return s;
}

class HSFileTransferTest : public ::testing::Test {
  protected:
    // Downloads land only inside the app's file systems: the test's files are in a
    // folder of Documents, reached through the file plugin.
    void SetUp() override {
        // documentsPath lies in the temporary home made by app_, which is constructed before SetUp
        // runs; later answers show this folder as "/t" of the persistent file system.
        root_ = platform::AppFolders::documentsPath() / "t";
        fs::create_directories(root_);
        host_ = std::make_unique<TestHost>();
        // The file plugin is registered alongside, since download targets are resolved through its
        // file systems and readEntries is used later.
        host_->registerPlugin(std::make_unique<HSFile>(host_->webView()), "HSFile", "File");
        // registerPlugin returns the instance it now owns; the pointer is kept for
        // activeTransferCount, hasActiveTransfer and onReset.
        plugin_ = static_cast<HSFileTransfer*>(host_->registerPlugin(
            std::make_unique<HSFileTransfer>(host_->webView()), "HSFileTransfer", "FileTransfer"));
    }
    // Resetting here ends the host and its plugins before server_ and app_ are destroyed; left to
    // member order, server_ would be destroyed first.
    void TearDown() override { host_.reset(); }

    // Sends one call; returns its callback id.
    std::string send(const std::string& action, const Json& args) {
        const std::string id = "FileTransfer" + std::to_string(++nextId_);
        // A batch is a JSON array of [callbackId, service, action, args] calls; this one holds a
        // single call.
        host_->runBatch(Json::array({Json::array({id, "FileTransfer", action, args})}).dump());
        return id;
    }
    std::vector<DeliveredResult> resultsFor(const std::string& id) const {
        std::vector<DeliveredResult> out;
        for (auto& r : host_->deliveredResults()) {
            if (r.callbackId == id) out.push_back(r);
        }
        return out;
    }
    // Waits for the call's final result (the one without keep-callback). A progress
    // result the transfer thread posted just before an abort may still arrive after it
    // (the page drops it: its callback is gone), so the final one is looked for, not
    // the last one.
    DeliveredResult finalResult(const std::string& id) {
        const auto final = [&]() -> std::optional<DeliveredResult> {
            for (const auto& r : resultsFor(id)) {
                // Results are scanned in delivery order and the first one without keepCallback is
                // taken.
                if (!r.keepCallback) return r;
            }
            return std::nullopt;
        };
        platform::MainLoop::runUntil([&] { return final().has_value(); }, 30);
        // After waiting, the host is drained so any result still queued is delivered before the
        // final lookup.
        host_->drain();
        const auto result = final();
        if (!result) {
            ADD_FAILURE() << "no final result for " << id;
            // An empty result after a recorded failure lets later checks fail on values instead of
            // crashing.
            return {};
        }
        return *result;
    }
    std::vector<Json> progressOf(const std::string& id) const {
        std::vector<Json> out;
        for (auto& r : resultsFor(id)) {
            // Progress results are the ones with keepCallback set.
            if (r.keepCallback) out.push_back(r.message);
        }
        return out;
    }

    fs::path writeFile(const std::string& name, const std::string& content) {
        const fs::path path = root_ / name;
        // Binary mode writes the content byte for byte.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The path is appended with no escaping, so names with "#", "%" or spaces are passed as they
    // are.
    std::string fileURL(const fs::path& path) const { return "file://" + path.string(); }

    // Declared first, so the temporary app home exists before the other members and SetUp use it,
    // and is destroyed last.
    testing_support::TempAppHome app_{"hs-transfer"};
    fs::path root_;
    std::unique_ptr<TestHost> host_;
    HSFileTransfer* plugin_ = nullptr;
    TransferTestServer server_;
    int nextId_ = 0;
};

TEST_F(HSFileTransferTest, UploadBodyIsExactInBothModes) {
    const fs::path file = writeFile("photo.jpg", "JPEGDATA");
    const fs::path empty = writeFile("empty.txt", "");
    struct Case {
        bool chunked;
        fs::path file;
        Json mimeType;
        std::string expectedFilePart;
    } cases[] = {
        {true, file, "image/jpeg", "Content-Type: image/jpeg\r\nContent-Length: 8\r\n\r\nJPEGDATA"},
        {false, file, nullptr, "Content-Length: 8\r\n\r\nJPEGDATA"},
        {true, empty, nullptr, "Content-Length: 0\r\n\r\n"},
    };
    // Chunked with a mime type, unchunked without one, and an empty file: the body must be the
    // same bytes in each mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunked);
        // "__cookie" becomes the Cookie header rather than a part, and the null "z" is left out,
        // so only "a" and "n" appear as parts.
        const Json params = {{"a", "1"}, {"__cookie", "k=v"}, {"n", 5}, {"z", nullptr}};
        // The page's Content-Type replaces the form's, so the server keeps the body raw.
        const Json headers = {{"X-Null", nullptr},
                              {"X-Multi", {"p", "q"}},
                              {"X-Num", 7},
                              {"Content-Type", "application/x-raw"}};
        // Arguments in order: source, server, file key, file name, mime type, params,
        // trust-all-hosts, chunked, headers, transfer id.
        const std::string id =
            send("upload", {c.file.string(), server_.url("/upload"), "upfile", "photo.jpg",
                            c.mimeType, params, false, c.chunked, headers, "t1"});
        const DeliveredResult result = finalResult(id);
        // The file part has a Content-Type line only when a mime type was given; each part ends
        // with CRLF, and the boundary followed by "--" closes the body.
        const std::string expected =
            "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
            "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n" +
            "--" + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"photo.jpg\"\r\n" +
            c.expectedFilePart + "\r\n--" + kBoundary + "--\r\n";
        const auto seen = server_.lastUpload();
        EXPECT_EQ(seen.body, expected);
        EXPECT_EQ(seen.header("Cookie"), "k=v");
        // Content-Length equals the exact body size in both modes.
        EXPECT_EQ(seen.header("Content-Length"), std::to_string(expected.size()));
        EXPECT_EQ(seen.header("X-Requested-With"), "XMLHttpRequest");
        // A null header value is sent as the text "null", a number as its decimal text, and an
        // array as one header line per element.
        EXPECT_EQ(seen.header("X-Null"), "null");
        EXPECT_EQ(seen.header("X-Num"), "7");
        EXPECT_EQ(seen.headers.count("X-Multi"), 2u);
        EXPECT_EQ(seen.method, "POST");

        EXPECT_EQ(result.status, kOk);
        EXPECT_EQ(result.message["response"], "uploaded");
        EXPECT_EQ(result.message["headers"]["X-Test"], "yes");
        // bytesSent counts the whole multipart body, not just the file.
        EXPECT_EQ(result.message["bytesSent"], expected.size());
        EXPECT_EQ(result.message["responseCode"], 200);
        const auto progress = progressOf(id);
        ASSERT_FALSE(progress.empty());
        // The last progress result reports the full body as both loaded and total.
        EXPECT_EQ(progress.back(), (Json{{"lengthComputable", true},
                                         {"loaded", expected.size()},
                                         {"total", expected.size()}}));
        // Each finished transfer is removed from the plugin's active set.
        EXPECT_EQ(plugin_->activeTransferCount(), 0u);
    }
}

TEST_F(HSFileTransferTest, UploadedPartsParseOnTheServerWithTheGivenMethod) {
    const std::string content = pattern(200000);
    const fs::path file = writeFile("data.bin", content);
    const std::string id = send("upload", {fileURL(file),
                                           server_.url("/upload"),
                                           nullptr,
                                           nullptr,
                                           "application/octet-stream",
                                           {{"title", "T"}},
                                           false,
                                           true,
                                           nullptr,
                                           "t2",
                                           "PUT"});
    EXPECT_EQ(finalResult(id).status, kOk);
    const auto seen = server_.lastUpload();
    EXPECT_EQ(seen.method, "PUT");
    // With no Content-Type from the page, the multipart type with the plugin's boundary is sent.
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
    ASSERT_EQ(seen.parts.size(), 2u);
    EXPECT_EQ(seen.parts[0].name, "title");
    EXPECT_EQ(seen.parts[0].content, "T");
    // The null file key becomes "file" and the null file name "no-filename".
    EXPECT_EQ(seen.parts[1].name, "file");
    EXPECT_EQ(seen.parts[1].filename, "no-filename");
    EXPECT_EQ(seen.parts[1].contentType, "application/octet-stream");
    EXPECT_TRUE(seen.parts[1].content == content);
}

TEST_F(HSFileTransferTest, UploadErrorsCarryTheirCodes) {
    // Captures log output for the whole test, so the messages can be checked after the loop.
    CaptureLog log;
    const fs::path file = writeFile("a.txt", "a");
    struct Case {
        std::string source, server;
        int code;
        Json httpStatus, body;
    } cases[] = {
        {(root_ / "missing.txt").string(), server_.url("/upload"), 1, nullptr, nullptr},
        {root_.string(), server_.url("/upload"), 1, nullptr, nullptr},  // a folder
        {"relative/name", server_.url("/upload"), 1, nullptr, nullptr},
        {file.string(), "not a url", 2, nullptr, nullptr},
        {file.string(), "ftp://127.0.0.1/x", 2, nullptr, nullptr},
        {file.string(), server_.url("/upload?status=500"), 3, 500, "server says no"},
    };
    // Code 1 for a source that is missing, a folder or relative; code 2 for a server that does not
    // parse or uses ftp; code 3 for an HTTP error answer, the only case carrying http_status and
    // the server's body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.server);
        // Only source and server are passed; every other argument is left out.
        const DeliveredResult r = finalResult(send("upload", {c.source, c.server}));
        EXPECT_EQ(r.status, kError);
        EXPECT_EQ(r.message["code"], c.code);
        EXPECT_EQ(r.message["source"], c.source);
        EXPECT_EQ(r.message["target"], c.server);
        // value() with a null default makes an absent key compare equal to a null expectation.
        EXPECT_EQ(r.message.value("http_status", Json()), c.httpStatus);
        EXPECT_EQ(r.message.value("body", Json()), c.body);
    }
    EXPECT_TRUE(log.contains("File Transfer Error: Invalid server URL not a url"));
    EXPECT_TRUE(log.contains("Error opening file " + (root_ / "missing.txt").string()));
    // The error object is logged as JSON, starting with its code.
    EXPECT_TRUE(log.contains("FileTransferError {\"code\":2"));
    EXPECT_EQ(plugin_->activeTransferCount(), 0u);
}

TEST_F(HSFileTransferTest, DownloadWritesTheFileWithGrowingProgress) {
    const std::uint64_t size = 3'000'000;
    // Two parent folders that do not exist yet; the download must create them.
    const fs::path target = root_ / "sub" / "dir" / "big.bin";
    const std::string id = send(
        "download", {server_.url("/bytes/" + std::to_string(size)), fileURL(target), false, "d1"});
    const DeliveredResult r = finalResult(id);
    ASSERT_EQ(r.status, kOk) << r.message.dump();
    EXPECT_EQ(r.message["isFile"], true);
    EXPECT_EQ(r.message["name"], "big.bin");
    EXPECT_TRUE(readFileText(target) == pattern(size));
    const auto progress = progressOf(id);
    ASSERT_FALSE(progress.empty());
    std::int64_t last = -1;
    for (const Json& p : progress) {
        EXPECT_EQ(p["lengthComputable"], true);
        EXPECT_EQ(p["total"], size);
        // Each progress result must report strictly more than the one before.
        EXPECT_GT(p["loaded"].get<std::int64_t>(), last);
        last = p["loaded"];
    }
    // The last progress result reports all 3'000'000 bytes.
    EXPECT_EQ(last, static_cast<std::int64_t>(size));
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(HSFileTransferTest, UnknownLengthWaitsForTheProbe) {
    // The HEAD probe tells the length: every progress result knows it.
    const std::string withHead = send(
        "download", {server_.url("/headlength/300000"), fileURL(root_ / "h.bin"), false, "p1"});
    EXPECT_EQ(finalResult(withHead).status, kOk);
    for (const Json& p : progressOf(withHead)) {
        EXPECT_EQ(p["lengthComputable"], true);
        EXPECT_EQ(p["total"], 300000);
    }
    // Neither the response nor the probe tells it: no progress at all.
    const std::string without =
        send("download", {server_.url("/chunked/300000"), fileURL(root_ / "c.bin"), false, "p2"});
    EXPECT_EQ(finalResult(without).status, kOk);
    EXPECT_TRUE(progressOf(without).empty());
    EXPECT_TRUE(readFileText(root_ / "c.bin") == pattern(300000));
}

TEST_F(HSFileTransferTest, FailedDownloadsLeaveTheTargetAsItWas) {
    CaptureLog log;
    // keep.txt stands for a file that a failed download must leave untouched.
    const fs::path existing = writeFile("keep.txt", "older");
    const fs::path folder = root_ / "folder";
    fs::create_directories(folder);
    struct Case {
        std::string source;
        fs::path target;
        int status, code;
        Json httpStatus;
        std::string body;  // "" to skip
    } cases[] = {
        {server_.url("/notfound"), root_ / "new.txt", kError, 3, 404, "nope"},
        {server_.url("/notfound"), existing, kError, 3, 404, "nope"},
        {server_.url("/drop"), existing, kError, 3, 200, ""},
        {server_.url("/hello"), folder, kIoError, 1, 200, "Could not create target file"},
        {"http://127.0.0.1:1/x", existing, kError, 3, 0, ""},
    };
    // A 404 into a new file and over an existing one, a connection dropped after a 200, a target
    // that is a folder, and an unreachable source, for which http_status is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target.string());
        const DeliveredResult r = finalResult(send("download", {c.source, fileURL(c.target)}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message["code"], c.code);
        EXPECT_EQ(r.message["http_status"], c.httpStatus);
        // An empty expected body skips the check, for answers whose body is not fixed.
        if (!c.body.empty()) {
            EXPECT_EQ(r.message["body"], c.body);
        }
        EXPECT_EQ(r.message["source"], c.source);
    }
    // A path or file:// URL that no file system claims (outside every root, or
    // climbing out of one) is refused once the server has answered.
    const std::string climbing = (root_ / ".." / ".." / ".." / "unclaimed.txt").string();
    for (const std::string& target :
         {(app_.root() / "unclaimed.txt").string(), fileURL(app_.root() / "unclaimed.txt"),
          climbing, "file://" + climbing}) {
        SCOPED_TRACE(target);
        const DeliveredResult unclaimed =
            finalResult(send("download", {server_.url("/hello"), target}));
        EXPECT_EQ(unclaimed.status, kIoError);
        EXPECT_EQ(unclaimed.message["code"], 1);
        EXPECT_EQ(unclaimed.message["body"], "Could not create target file");
    }
    EXPECT_FALSE(fs::exists(app_.root() / "unclaimed.txt"));
    EXPECT_FALSE(fs::exists(app_.home() / "unclaimed.txt"));
    // ".." that stays inside a root is fine: the file lands where the path leads.
    const DeliveredResult inside = finalResult(
        send("download", {server_.url("/hello"), fileURL(root_ / "folder" / ".." / "in.txt")}));
    EXPECT_EQ(inside.status, kOk) << inside.message.dump();
    EXPECT_EQ(inside.message["filesystemName"], "persistent");
    EXPECT_EQ(readFileText(root_ / "in.txt"), "hello world");
    // Removed so that the directory count below sees only keep.txt and folder.
    fs::remove(root_ / "in.txt");
    EXPECT_FALSE(fs::exists(root_ / "new.txt"));
    EXPECT_EQ(readFileText(existing), "older");
    // The folder case created nothing inside the folder.
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
    // Only what the test made is there (keep.txt and folder).
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
    EXPECT_TRUE(log.contains("File Transfer Finished with response code 404"));

    struct Bad {
        std::string source, target;
        int code;
    } bad[] = {
        {"not a url", fileURL(root_ / "x"), 2},
        {"ftp://127.0.0.1/x", fileURL(root_ / "x"), 2},
        {server_.url("/hello"), "relative/x", 1},
        {server_.url("/hello"), "http://127.0.0.1/x", 1},
    };
    // Code 2 for a source that does not parse or uses ftp; code 1 for a relative target or one
    // that is not a file URL.
    for (const Bad& b : bad) {
        const DeliveredResult r = finalResult(send("download", {b.source, b.target}));
        EXPECT_EQ(r.status, kError);
        EXPECT_EQ(r.message["code"], b.code);
    }
    EXPECT_TRUE(log.contains("File Transfer Error: Invalid file path or URL relative/x"));
    EXPECT_EQ(plugin_->activeTransferCount(), 0u);
}

// A local path is taken as it is and a file:// URL is decoded once: either way the
// download lands in exactly the file named, and files whose names it holds in part
// (up to a "#" or "?", or with an escape decoded once more) stay as they were.
TEST_F(HSFileTransferTest, DownloadsWriteExactlyTheFileNamed) {
    // "report" and "a" are the names before "#" and "?", and "xA.txt" is "x%41.txt" decoded once
    // more; each decoy must still read "older" after every case.
    const std::vector<std::string> decoys = {"report", "xA.txt", "a", "x"};
    for (const auto& decoy : decoys) writeFile(decoy, "older");
    // Escapes the path with the path-allowed set, so "#", "?", "%" and spaces become escapes and
    // decoding once gives the exact name back.
    auto escapedURL = [&](const std::string& name) {
        return "file://" +
               platform::URL::percentEscape((root_ / name).string(), platform::URL::kPathAllowed);
    };
    struct Case {
        std::string target, name;
    } cases[] = {
        {(root_ / "report#1.txt").string(), "report#1.txt"},
        {(root_ / "x%41.txt").string(), "x%41.txt"},
        {(root_ / "a?b.txt").string(), "a?b.txt"},
        {(root_ / "a b.txt").string(), "a b.txt"},
        {(root_ / "x%2541.txt").string(), "x%2541.txt"},
        {escapedURL("report#1.txt"), "report#1.txt"},
        {escapedURL("x%41.txt"), "x%41.txt"},
        {escapedURL("a?b.txt"), "a?b.txt"},
        {escapedURL("a b.txt"), "a b.txt"},
        {fileURL(root_) + "/x%2541.txt", "x%41.txt"},
        {fileURL(root_) + "/report%231.txt", "report#1.txt"},
    };
    // The last two cases are written already escaped: "%2541" decodes once to "%41" and "%23" to
    // "#", and no second decoding follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const DeliveredResult r = finalResult(send("download", {server_.url("/hello"), c.target}));
        ASSERT_EQ(r.status, kOk) << r.message.dump();
        EXPECT_EQ(r.message["name"], c.name);
        // fullPath is the path within the persistent file system, where root_ appears as /t.
        EXPECT_EQ(r.message["fullPath"], "/t/" + c.name);
        EXPECT_EQ(r.message["filesystemName"], "persistent");
        EXPECT_EQ(readFileText(root_ / c.name), "hello world");
        for (const auto& decoy : decoys) EXPECT_EQ(readFileText(root_ / decoy), "older") << decoy;
        fs::remove(root_ / c.name);
        // After removal only the decoys remain, so the case made no stray file.
        EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(decoys.size()));
    }
}

// The hidden files of downloads: one a running download writes is held and passed by;
// those a shell stopped mid-download left are removed when the file plugin starts.
// Neither kind is ever listed; names that only look like them are files as any other.
TEST_F(HSFileTransferTest, LeftoverPartialDownloadsAreSweptAndNeverListed) {
    fs::create_directories(root_ / "deep" / "er");
    // Leftovers follow the form .<name>.download-<six letters or digits>, placed in Documents, in
    // a nested folder and in the tmp folder.
    const std::vector<fs::path> leftovers = {
        root_ / ".report.txt.download-Ab12Cd", root_ / "deep" / "er" / ".x.download-ZZZZZZ",
        platform::AppFolders::tmpPath() / ".y.bin.download-000000"};
    for (const auto& path : leftovers) std::ofstream(path) << "part";
    // Each lookalike breaks that form once: no leading dot, five characters, a "!", an empty name,
    // or a suffix after the six characters.
    const std::vector<std::string> lookalikes = {
        "report.txt.download-Ab12Cd", ".report.txt.download-Ab12C", ".report.txt.download-Ab12C!",
        "..download-Ab12Cd", ".report.txt.download-Ab12Cd.txt"};
    for (const auto& name : lookalikes) writeFile(name, "mine");
    // A matching folder and a matching symlink are not regular files and must survive the sweep,
    // as must the link's target.
    fs::create_directories(root_ / ".dir.download-Ab12Cd");
    const fs::path outside = writeFile("linked.txt", "linked");
    fs::create_symlink(outside, root_ / ".link.download-Ab12Cd");

    // A slow download is kept running, so its own hidden file exists during the listing and the
    // sweep.
    const std::string slow =
        send("download", {server_.url("/slow"), fileURL(root_ / "slow.bin"), false, "held"});
    platform::MainLoop::runUntil([&] { return !progressOf(slow).empty(); }, 10);
    fs::path running;
    for (const auto& entry : fs::directory_iterator(root_)) {
        if (entry.path().filename().string().starts_with(".slow.bin.download-"))
            running = entry.path();
    }
    ASSERT_FALSE(running.empty());

    // Lists root_ through the file plugin's readEntries on the persistent file system and collects
    // the entry names.
    auto listed = [&] {
        const std::string id = "File" + std::to_string(++nextId_);
        host_->runBatch(
            Json::array(
                {Json::array({id, "File", "readEntries", {"hsfile://localhost/persistent/t"}})})
                .dump());
        std::set<std::string> names;
        for (const Json& entry : finalResult(id).message) names.insert(entry["name"]);
        return names;
    };
    std::set<std::string> expected(lookalikes.begin(), lookalikes.end());
    // Listed are the lookalikes, the subfolder, the link target and the matching folder and link,
    // but neither the leftovers nor the running download's file.
    expected.insert({"deep", "linked.txt", ".dir.download-Ab12Cd", ".link.download-Ab12Cd"});
    EXPECT_EQ(listed(), expected);

    {
        // The file plugin of a new start sweeps the app's home.
        TestHost restarted;
        restarted.registerPlugin(std::make_unique<HSFile>(restarted.webView()), "HSFile", "File");
        restarted.drain();
    }
    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& name : lookalikes) EXPECT_EQ(readFileText(root_ / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(root_ / ".dir.download-Ab12Cd"));
    EXPECT_TRUE(fs::is_symlink(root_ / ".link.download-Ab12Cd"));
    EXPECT_EQ(readFileText(outside), "linked");
    // The running download's hidden file is spared and its transfer stays active.
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(plugin_->hasActiveTransfer("held"));

    // Aborting ends it with code 4 and removes its hidden file.
    send("abort", {"held"});
    EXPECT_EQ(finalResult(slow).message["code"], 4);
    EXPECT_FALSE(fs::exists(running));
}

TEST_F(HSFileTransferTest, AbortEndsARunningDownloadWithCodeFour) {
    // An existing target must keep its old content after the abort.
    const fs::path target = writeFile("slow.bin", "older");
    const std::string id =
        send("download", {server_.url("/slow"), fileURL(target), false, "slow1"});
    platform::MainLoop::runUntil([&] { return !progressOf(id).empty(); }, 10);
    ASSERT_TRUE(plugin_->hasActiveTransfer("slow1"));
    send("abort", {"slow1"});
    // Abort is sent twice and once for an unknown id; neither extra abort gets any answer.
    const std::string second = send("abort", {"slow1"});
    const std::string unknown = send("abort", {"nothing"});
    const DeliveredResult r = finalResult(id);
    EXPECT_EQ(r.status, kError);
    EXPECT_EQ(r.message["code"], 4);
    EXPECT_EQ(r.message["source"], server_.url("/slow"));
    // Waits a little longer, so a late result would be delivered before the checks.
    platform::MainLoop::runFor(0.2);
    host_->drain();
    EXPECT_EQ(resultsFor(id).back().message["code"], 4);  // nothing after the abort
    EXPECT_TRUE(resultsFor(second).empty());
    EXPECT_TRUE(resultsFor(unknown).empty());
    EXPECT_EQ(plugin_->activeTransferCount(), 0u);
    EXPECT_EQ(readFileText(target), "older");
    // Only slow.bin remains, so the partial file was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// A request that fails at once can end its transfer before the plugin holds the request;
// the request is then cancelled as soon as it is held, not left running.
TEST_F(HSFileTransferTest, ATransferEndedBeforeItsRequestIsHeldCancelsItOnceHeld) {
    auto delegate = std::make_shared<HSFileTransferDelegate>();
    // Cancel comes first and the connection is attached afterwards; setConnection must cancel the
    // task at once and still hold it.
    delegate->cancelTransfer();
    platform::HttpRequest request;
    request.url = server_.url("/slow");
    // The task gets a bare delegate and a dispatcher that drops every callback, so only its
    // cancelled state is observed.
    auto task = platform::HttpClient::shared().start(
        request, std::make_shared<platform::HttpDelegate>(), [](std::function<void()>) {});
    delegate->setConnection(task);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(delegate->connection(), task);
}

TEST_F(HSFileTransferTest, ResetCancelsEveryTransferSilently) {
    const std::string a =
        send("download", {server_.url("/slow"), fileURL(root_ / "a.bin"), false, "ra"});
    const std::string b =
        send("download", {server_.url("/slow"), fileURL(root_ / "b.bin"), false, "rb"});
    // Both downloads must be under way before the reset.
    platform::MainLoop::runUntil([&] { return !progressOf(a).empty() && !progressOf(b).empty(); },
                                 10);
    // onReset cancels every transfer without sending any result, so the count of delivered results
    // must not change.
    plugin_->onReset();
    const std::size_t before = host_->deliveredResults().size();
    platform::MainLoop::runFor(0.2);
    host_->drain();
    EXPECT_EQ(host_->deliveredResults().size(), before);
    EXPECT_EQ(plugin_->activeTransferCount(), 0u);
    // Neither target is created, since neither download completed.
    EXPECT_FALSE(fs::exists(root_ / "a.bin"));
    EXPECT_FALSE(fs::exists(root_ / "b.bin"));
}

TEST_F(HSFileTransferTest, TrustAllHostsIsPerTransfer) {
    // A TLS server: without trust-all-hosts, requests to it fail with code 3.
    TransferTestServer tls(true);
    const DeliveredResult refused =
        finalResult(send("download", {tls.url("/hello"), fileURL(root_ / "t.txt")}));
    EXPECT_EQ(refused.message["code"], 3);
    EXPECT_FALSE(fs::exists(root_ / "t.txt"));
    const DeliveredResult trusted =
        finalResult(send("download", {tls.url("/hello"), fileURL(root_ / "t.txt"), true}));
    EXPECT_EQ(trusted.status, kOk);
    EXPECT_EQ(readFileText(root_ / "t.txt"), "hello world");

    const fs::path file = writeFile("up.txt", "x");
    // Refused again after the trusted download, so trust set for one transfer does not carry to
    // the next.
    EXPECT_EQ(finalResult(send("upload", {file.string(), tls.url("/upload")})).message["code"], 3);
    // For upload, trust-all-hosts is the seventh argument, after file key, file name, mime type
    // and params.
    EXPECT_EQ(finalResult(send("upload", {file.string(), tls.url("/upload"), nullptr, nullptr,
                                          nullptr, nullptr, true}))
                  .status,
              kOk);
}

}  // namespace
