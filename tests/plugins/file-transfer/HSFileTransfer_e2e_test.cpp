// The transfer module in the real web view with the real host, against a real server:
// the page uploads with params and headers, downloads 20 MB with progress, aborts a slow
// download over an older file, reads the errors, and downloads into the persistent file
// system, reading the file back through the file plugin; the sample app's Transfers
// section copies one of its own files there. The test then checks what the server
// received and what is on disk. Needs a display (run under xvfb-run -a).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/AppWindow.h"
#include "plugins/file-opener/FileOpener.h"
#include "plugins/file-transfer/HSFileTransfer.h"
#include "plugins/file/HSFile.h"
#include "support/FileText.h"
#include "support/PageReport.h"
#include "support/http/TransferTestServer.h"

namespace fs = std::filesystem;
using testing_support::readFileText;

namespace {

// Runs the app folder in a window until the page sets window.hybridReport.
std::string runPage(const fs::path& app, const fs::path& home) {
    platform::AppFolders::configure(app, home);
    std::string report;
    platform::AppWindow window("Transfer e2e");
    auto host = std::make_unique<HSViewController>();
    host->setWebView(&window.webView());
    host->viewDidLoad();
    window.show();
    report = testing_support::waitForPageReport(
        window.webView(),
        "(function(){var r=window.hybridReport,s=window.hybridTransferSampleReport;"
        "return typeof r==='string'&&typeof s==='string'?'R'+r+'\\n--\\n'+s:'';})()",
        90);
    host.reset();
    return report;
}

TEST(HSFileTransferEndToEnd, PageUploadsDownloadsAndAborts) {
    if (!platform::AppWindow::initialize()) GTEST_SKIP() << "no display (run under xvfb-run -a)";
    HSFileTransfer::registerClass();
    HSFile::registerClass();
    FileOpener::registerClass();
    TransferTestServer server;

    const fs::path root =
        fs::temp_directory_path() / ("hs-transfer-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path app = root / "app";
    fs::copy(HS_TRANSFER_E2E_APP, app, fs::copy_options::recursive);
    fs::copy_file(HS_HYBRID_JS, app / "www" / "hybrid.js");
    fs::copy_file(HS_TRANSFER_SAMPLE_JS, app / "www" / "transfers-section.js");
    fs::copy_file(HS_SAMPLE_STYLE, app / "www" / "style.css");
    const fs::path docs = root / "home" / "Documents";
    fs::create_directories(docs);
    std::ofstream(docs / "upload.txt") << "some notes";
    std::ofstream(docs / "keep.bin") << "older";
    std::ofstream(app / "www" / "e2e-config.js")
        << "window.e2e = {server: '" << server.url("") << "', uploadFile: '"
        << (docs / "upload.txt").string() << "', bigTarget: '" << (docs / "big.bin").string()
        << "', keepTarget: '" << (docs / "keep.bin").string() << "'};\n";

    const std::string report = runPage(app, root / "home");
    EXPECT_EQ(report,
              "upload: 200 uploaded, header yes\n"
              "download: big.bin, progress several events, growing true, computable true, last "
              "20971520/20971520\n"
              "slow download: code 4, source true\n"
              "not found: code 3 status 404 body nope\n"
              "bad url: code 2, true\n"
              "persistent: persistent /e2e/hello.txt\n"
              "read back: hello world\n"
              "--\n"
              "Transfers: copied style.css to /transfers/style.css");

    const auto seen = server.lastUpload();
    ASSERT_EQ(seen.parts.size(), 3u);
    EXPECT_EQ(seen.parts[0].name, "title");
    EXPECT_EQ(seen.parts[0].content, "Notes");
    EXPECT_EQ(seen.parts[1].name, "count");
    EXPECT_EQ(seen.parts[1].content, "3");
    EXPECT_EQ(seen.parts[2].name, "doc");
    EXPECT_EQ(seen.parts[2].filename, "notes.txt");
    EXPECT_EQ(seen.parts[2].contentType, "text/plain");
    EXPECT_EQ(seen.parts[2].content, "some notes");
    EXPECT_EQ(seen.header("X-Token"), "abc");
    EXPECT_EQ(seen.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_FALSE(seen.header("User-Agent").empty());

    const std::string big = readFileText(docs / "big.bin");
    ASSERT_EQ(big.size(), 20u * 1024 * 1024);
    bool same = true;
    for (std::size_t i = 0; i < big.size() && same; ++i)
        same = big[i] == TransferTestServer::patternByte(i);
    EXPECT_TRUE(same);
    EXPECT_EQ(readFileText(docs / "keep.bin"), "older");
    EXPECT_FALSE(fs::exists(docs / "big.bin.404"));
    EXPECT_EQ(readFileText(docs / "e2e" / "hello.txt"), "hello world");
    EXPECT_EQ(readFileText(docs / "transfers" / "style.css"),
              readFileText(app / "www" / "style.css"));
    // No temporary download files are left behind.
    for (const auto& entry : fs::recursive_directory_iterator(docs)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    fs::remove_all(root);
}

}  // namespace
