// hsfile:// loads of the web view: whole files, byte ranges and refusals, against the
// file systems of a running file plugin.
#include "plugins/file/HSFilesystemURLProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/AppFolders.h"
#include "platform/URLSchemeHandler.h"
#include "plugins/file/HSFile.h"
#include "support/CaptureLog.h"
#include "support/TempAppHome.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;

namespace {

// This builds a request in the form canInitWithRequest and startLoading take.
platform::URLRequest requestFor(const std::string& url) {
    platform::URLRequest request;
    request.url = url;
    return request;
}

// The body a response would stream.
std::string bodyOf(const platform::SchemeResponse& response) {
    // A file-backed response streams length bytes from offset of its descriptor; pread reads them
    // without moving the descriptor's position, and a failed read leaves an empty body.
    if (!response.file) return response.body;
    std::string body(response.length, '\0');
    const auto n = ::pread(response.file->get(), body.data(), body.size(),
                           static_cast<off_t>(response.offset));
    body.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return body;
}

class HSFilesystemURLProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "secret.txt") << "secret";
        // The protocol answers from the roots of the registered plugin, so the plugin is
        // registered before any request.
        host_.registerPlugin(std::make_unique<HSFile>(host_.webView()), "HSFile", "File");
        // clip.mp4 holds the ten digits 0 to 9, so each byte's value shows its index in the range
        // checks.
        std::ofstream(platform::AppFolders::documentsPath() / "clip.mp4", std::ios::binary)
            << "0123456789";
        // link.txt sits in documents but points at the outside secret.
        fs::create_symlink(root_ / "outside" / "secret.txt",
                           platform::AppFolders::documentsPath() / "link.txt");
    }
    platform::SchemeResponse get(const std::string& url, const char* range = nullptr) {
        platform::SchemeRequest request;
        request.url = url;
        // The header is set in lower case; the 206 answers below show the name is matched in any
        // case.
        if (range) request.headers["range"] = range;
        return protocol_.respond(request);
    }

    platform::SchemeResponse post(const std::string& url, const std::string& body,
                                  const std::string& query) {
        platform::SchemeRequest request;
        // The query is added with "?", or with "&" when the URL already has one.
        request.url =
            url + (query.empty() ? "" : (url.find('?') == std::string::npos ? "?" : "&") + query);
        request.method = "POST";
        request.body.assign(body.begin(), body.end());
        return protocol_.respond(request);
    }
    std::string token() const { return "hswrite=" + HSFilesystemURLProtocol::writeToken(); }
    static std::string readText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // app_ and log_ come before host_, so the app home and the log capture exist when the host is
    // built.
    testing_support::TempAppHome app_{"hs-fileproto"};
    const fs::path root_ = app_.root();
    testing_support::CaptureLog log_;
    testing_support::TestHost host_;
    HSFilesystemURLProtocol protocol_;
};

TEST_F(HSFilesystemURLProtocolTest, ServesWholeFilesAndRanges) {
    const std::string clip = "hsfile://localhost/persistent/clip.mp4";
    auto whole = get(clip);
    EXPECT_EQ(whole.statusCode, 200);
    // The MIME type follows the .mp4 extension, and the answer says byte ranges are accepted.
    EXPECT_EQ(whole.mimeType, "video/mp4");
    EXPECT_EQ(whole.headers["Accept-Ranges"], "bytes");
    EXPECT_EQ(bodyOf(whole), "0123456789");

    // Range ends are inclusive, so 2-5 is four bytes, and Content-Range gives the file's 10 bytes
    // as the total.
    auto part = get(clip, "bytes=2-5");
    EXPECT_EQ(part.statusCode, 206);
    EXPECT_EQ(part.headers["Content-Range"], "bytes 2-5/10");
    EXPECT_EQ(bodyOf(part), "2345");
    // The first byte of 10- lies past the last index, 9, so the answer is 416 with "*" for the
    // range.
    EXPECT_EQ(get(clip, "bytes=10-").statusCode, 416);
    EXPECT_EQ(get(clip, "bytes=10-").headers["Content-Range"], "bytes */10");

    // The request filter's own form answers with the whole file.
    platform::URLResponse filtered;
    EXPECT_TRUE(protocol_.canInitWithRequest(requestFor(clip)));
    EXPECT_FALSE(protocol_.canInitWithRequest(requestFor("file:///x")));
    // The callback has run by the time startLoading returns, which the checks right after rely on.
    protocol_.startLoading(requestFor(clip), [&](const platform::URLResponse& r) { filtered = r; });
    EXPECT_EQ(filtered.statusCode, 200);
    EXPECT_EQ(filtered.headers["Cache-Control"], "no-cache");
    EXPECT_EQ(filtered.body, "0123456789");
}

TEST_F(HSFilesystemURLProtocolTest, MissingFilesAndWaysOutAre404) {
    // A missing file, a directory, an unknown file system, another host, a symlink out, escaped
    // dot segments, an escaped NUL and a URL with no host must all give 404 with an empty body.
    const std::vector<std::string> urls = {
        "hsfile://localhost/persistent/missing.txt",
        "hsfile://localhost/persistent/",
        "hsfile://localhost/nosuchfs/clip.mp4",
        "hsfile://otherhost/persistent/clip.mp4",
        "hsfile://localhost/persistent/link.txt",
        "hsfile://localhost/persistent/%2e%2e/%2e%2e/%2e%2e/outside/secret.txt",
        "hsfile://localhost/persistent/clip.mp4%00.txt",
        "hsfile:garbage"};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const auto response = get(url);
        EXPECT_EQ(response.statusCode, 404);
        EXPECT_EQ(bodyOf(response), "");
        platform::URLResponse filtered;
        protocol_.startLoading(requestFor(url),
                               [&](const platform::URLResponse& r) { filtered = r; });
        EXPECT_EQ(filtered.statusCode, 404);
        // Refusals on the filter path carry only Cache-Control.
        EXPECT_EQ(filtered.headers,
                  (std::map<std::string, std::string>{{"Cache-Control", "no-cache"}}));
    }
}

// Scripts read the answers across origins only from the app's own pages: the start
// page's origin ("file://" for pages from files, the server's for a start page on one) is
// echoed, any other origin, or a request without one, gets no CORS header at all.
TEST_F(HSFilesystemURLProtocolTest, OnlyTheAppsOwnOriginReadsAcrossOrigins) {
    struct Case {
        const char* startPage;  // nullptr: none named (pages from the app folder)
        const char* origin;     // nullptr: no Origin header
        bool allowed;
    } cases[] = {
        {nullptr, "file://", true},
        {nullptr, "http://127.0.0.1:8000", false},
        {nullptr, "null", false},
        {nullptr, nullptr, false},
        {"file:///app/www/index.html", "file://", true},
        {"file:///app/www/index.html", "hsfile://localhost", false},
        {"http://127.0.0.1:8000/www/index.html?x=1", "http://127.0.0.1:8000", true},
        {"http://127.0.0.1:8000/www/index.html", "http://127.0.0.1:8001", false},
        {"http://127.0.0.1:8000/www/index.html", "file://", false},
        {"https://App.Example.test:443/start", "https://app.example.test", true},
        {"https://app.example.test/", "https://app.example.test.other.test", false},
        {"http://[::1]:9000/", "http://[::1]:9000", true},
        {"data:text/html,x", "null", false},
        {"data:text/html,x", "file://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.startPage ? c.startPage : "-") + " / " +
                     (c.origin ? c.origin : "-"));
        if (c.startPage) platform::URLSchemeRegistry::setAppPageURL(c.startPage);
        for (const char* url : {"hsfile://localhost/persistent/clip.mp4",
                                "hsfile://localhost/persistent/missing.txt"}) {
            platform::SchemeRequest request;
            request.url = url;
            if (c.origin) request.headers["origin"] = c.origin;
            auto response = protocol_.respond(request);
            // Vary: Origin is sent on every answer, found or not, allowed or not.
            EXPECT_EQ(response.headers["Vary"], "Origin");
            if (c.allowed) {
                EXPECT_EQ(response.headers["Access-Control-Allow-Origin"], c.origin);
                EXPECT_NE(response.headers["Access-Control-Expose-Headers"].find("Content-Range"),
                          std::string::npos);
            } else {
                EXPECT_FALSE(response.headers.contains("Access-Control-Allow-Origin"));
                EXPECT_FALSE(response.headers.contains("Access-Control-Expose-Headers"));
            }
        }
        platform::URLSchemeRegistry::setAppPageURL("file:///");
    }
}

// Writes POSTed with the shell's token do what the write action does; nothing else
// writes, and none of the ways out of a root reaches a file.
TEST_F(HSFilesystemURLProtocolTest, PostedWritesNeedTheTokenAndStayInsideTheirRoot) {
    const fs::path docs = platform::AppFolders::documentsPath();
    std::ofstream(docs / "note.txt") << "abcdef";
    const std::string note = "hsfile://localhost/persistent/note.txt";

    // The cases run on the same file in order, each starting from the previous row's after text.
    struct Case {
        std::string query;
        int status;
        std::string answer;
        std::string after;
    } cases[] = {
        {"", 403, "", "abcdef"},
        {"hswrite=wrong&position=2", 403, "", "abcdef"},
        {token() + "&position=2", 200, R"({"written":3})", "abxyz"},
        {token() + "&position=-1", 200, R"({"code":9})", "abxyz"},
        {token() + "&position=x", 200, R"({"code":9})", "abxyz"},
        {token(), 200, R"({"written":3})", "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Without the token, or with a wrong one, the answer is 403 with no body; a bad position
        // gets 200 with code 9, and no position writes at 0; as with the write action, the file
        // ends after the written bytes, so "abcdef" with "xyz" at 2 becomes "abxyz".
        const auto response = post(note, "xyz", c.query);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.body, c.answer);
        EXPECT_EQ(readText(docs / "note.txt"), c.after);
    }
    // An unknown file system answers with code 1 in the body.
    EXPECT_EQ(post("hsfile://localhost/nosuchfs/a.txt", "x", token()).body, R"({"code":1})");

    // The list covers a symlink, escaped dot segments in either case, an escaped NUL after an
    // existing name, another host and a URL with no host.
    const std::vector<std::string> waysOut = {
        "hsfile://localhost/persistent/link.txt",
        "hsfile://localhost/persistent/%2e%2e/%2e%2e/%2e%2e/outside/secret.txt",
        "hsfile://localhost/persistent/%2E%2E/%2e%2E/%2e%2e/outside/new.txt",
        "hsfile://localhost/persistent/clip.mp4%00.txt",
        "hsfile://otherhost/persistent/clip.mp4",
        "hsfile:garbage"};
    for (const auto& url : waysOut) {
        SCOPED_TRACE(url);
        const auto response = post(url, "pwned", token());
        // Any answer without "written" passes here; the disk checks after the loop show nothing
        // outside was touched and clip.mp4 was not written through the NUL form.
        EXPECT_EQ(response.body.find("written"), std::string::npos) << response.body;
    }
    EXPECT_EQ(readText(root_ / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(root_ / "outside" / "new.txt"));
    EXPECT_EQ(readText(docs / "clip.mp4"), "0123456789");
}

}  // namespace
