/*
 * Checks HSBridgeAccess's rules on which frames and URLs may drive the bridge, using a real folder
 * tree built under the temp directory. The fixture makes an app folder whose web folder holds
 * pages. Beside it are a sibling folder with a similar name, a file outside the web folder and a
 * symbolic link pointing out of it, so the cases can probe path containment. Table-driven cases
 * pass URLs to allowsFrame, allowsCarriedBatch and allowsPoke and print the URL when a verdict
 * differs. The last test checks how originOf reduces a URL to an origin string, and the exact
 * wording of the line logRefusal writes.
 */
#include "bridge/HSBridgeAccess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/CaptureLog.h"

namespace fs = std::filesystem;

namespace {

// An app folder with a web folder, a file beside it, and a link out of the web folder.
class BridgeAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps runs in different processes from sharing one tree; TearDown removes
        // the whole tree again.
        root = fs::temp_directory_path() / ("hs-bridge-access-" + std::to_string(::getpid()));
        fs::create_directories(root / "app/www/pages");
        // "wwwx" starts with the same letters as "www", so only a containment check on whole path
        // components tells the two apart.
        fs::create_directories(root / "app/wwwx");
        std::ofstream(root / "app/www/index.html") << "<p>";
        std::ofstream(root / "app/www/pages/frame.html") << "<p>";
        std::ofstream(root / "app/secret.html") << "<p>";
        // The link lies inside the web folder but points to secret.html outside it; the cases
        // expect it refused, so the link's target is what counts.
        fs::create_symlink(root / "app/secret.html", root / "app/www/link.html");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string file(const std::string& relative) const {
        return "file://" + (root / relative).string();
    }

    fs::path root;
};

TEST_F(BridgeAccessTest, FramesMayPostWhenMainOrShowingAFileOfTheWebFolder) {
    // The access object is rooted at the web folder; sub-frame URLs are judged against that
    // folder.
    const HSBridgeAccess access(root / "app/www");
    struct Case {
        std::string url;
        bool mainFrame;
        bool allowed;
    };
    // Main-frame rows are allowed whatever their URL. Sub-frame rows pass only for a file URL
    // whose host is empty or "localhost" and whose path, after removing "..", query and fragment,
    // lies strictly inside the web folder.
    const Case cases[] = {
        // The top-level page, wherever it comes from.
        {file("app/www/index.html"), true, true},
        {"https://allowed.example/page", true, true},
        {"about:blank", true, true},
        // The app's own files, also with query and fragment or through "..".
        {file("app/www/pages/frame.html"), false, true},
        {file("app/www/pages/frame.html") + "?a=1#top", false, true},
        {file("app/www/pages/../index.html"), false, true},
        {"file://localhost" + (root / "app/www/index.html").string(), false, true},
        // Anything else in a frame.
        {"http://127.0.0.1:8000/foreign.html", false, false},
        {"https://allowed.example/page", false, false},
        {"about:blank", false, false},
        {"about:srcdoc", false, false},
        {"data:text/html,<script>x</script>", false, false},
        {"", false, false},
        {file("app/secret.html"), false, false},
        {file("app/www/../secret.html"), false, false},
        {file("app/www/link.html"), false, false},    // a link leading out
        {file("app/wwwx/index.html"), false, false},  // a folder that only starts alike
        {file("app/www"), false, false},              // the folder itself
        {"file://other.host" + (root / "app/www/index.html").string(), false, false},
    };
    // The streamed URL and frame kind name the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(access.allowsFrame({c.url, c.mainFrame}), c.allowed)
            << c.url << (c.mainFrame ? " (main frame)" : "");
    }
    // Without a web folder of files (a web folder on a server) only the main frame may.
    const HSBridgeAccess none{fs::path()};
    EXPECT_FALSE(none.allowsFrame({file("app/www/index.html"), false}));
    EXPECT_TRUE(none.allowsFrame({"https://app.example/", true}));
}

TEST(HSBridgeAccess, BatchesInURLsComeOnlyFromFilesAndPokesFromTheTopPagesOrigin) {
    // Carried batches are accepted only from file URLs with an empty host, whether the batch is in
    // the query of the "!hs_exec" request or in a fragment.
    EXPECT_TRUE(HSBridgeAccess::allowsCarriedBatch("file:///!hs_exec?rc=1"));
    EXPECT_TRUE(HSBridgeAccess::allowsCarriedBatch("file:///app/www/index.html#%01%5B%5D"));
    // Other schemes refuse, and so does a file URL with a host such as "evil.host".
    for (const char* url : {"http://127.0.0.1:8000/!hs_exec", "https://app.example/index.html#%01",
                            "about:blank#%01", "data:text/html,x", "file://evil.host/x"}) {
        EXPECT_FALSE(HSBridgeAccess::allowsCarriedBatch(url)) << url;
    }

    struct Poke {
        const char* url;
        const char* mainDocument;
        bool allowed;
    };
    // Pokes must share the top-level page's origin. Scheme and host are compared ignoring case,
    // and 443 counts the same as no port for https. A different scheme or port refuses. An empty
    // main document is allowed.
    const Poke pokes[] = {
        {"file:///!hs_exec?rc=1", "file:///app/www/index.html", true},
        {"https://app.example/!hs_exec", "https://app.example/start/index.html", true},
        {"HTTPS://APP.example:443/!hs_exec", "https://app.example/", true},
        {"file:///!hs_exec", "", true},  // the top-level page is not known
        {"http://127.0.0.1:8000/!hs_exec", "file:///app/www/index.html", false},
        {"http://app.example/!hs_exec", "https://app.example/", false},
        {"https://app.example:8443/!hs_exec", "https://app.example/", false},
        {"https://evil.example/!hs_exec", "https://app.example/", false},
    };
    for (const auto& p : pokes) {
        EXPECT_EQ(HSBridgeAccess::allowsPoke(p.url, p.mainDocument), p.allowed)
            << p.url << " from " << p.mainDocument;
    }
}

TEST(HSBridgeAccess, TheRefusalNamesTheOrigin) {
    const std::pair<const char*, const char*> origins[] = {
        {"http://127.0.0.1:8000/foreign.html?q#f", "http://127.0.0.1:8000"},
        {"https://Allowed.Example/a", "https://allowed.example"},
        {"http://[::1]:81/x", "http://[::1]:81"},
        {"file:///app/www/index.html", "file://"},
        {"about:blank#x", "about:blank"},
        {"data:text/html,<b>long</b>", "data:"},
        {"", "null"},
        {"not a url", "null"},
    };
    for (const auto& [url, origin] : origins) {
        EXPECT_EQ(HSBridgeAccess::originOf(url), origin) << url;
    }
    // The log captures what logRefusal writes so its exact sentence can be matched.
    testing_support::CaptureLog log;
    HSBridgeAccess::logRefusal("http://127.0.0.1:8000/foreign.html");
    EXPECT_TRUE(log.contains(
        "ERROR: Bridge calls from a frame of origin 'http://127.0.0.1:8000' refused; nothing "
        "was run."));
}

}  // namespace
