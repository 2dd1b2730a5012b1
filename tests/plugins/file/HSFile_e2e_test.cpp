// The file plugin in the real web view with the real host: a test app's page writes,
// reads, lists, copies, moves and removes files, shows pictures from hsfile:// and
// assets-library:// URLs and plays a sound from hsfile://, while the sample app's Files
// section saves its note; the test compares the page's report and checks the disk and
// the ranges the web view asked for. Needs a display (run under xvfb-run -a).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/PhotoLibrary.h"
#include "platform/URLSchemeHandler.h"
#include "platform/webkitgtk/AppWindow.h"
#include "plugins/file/HSFile.h"
#include "plugins/file/HSFilesystemURLProtocol.h"
#include "support/FileText.h"
#include "support/PageReport.h"

namespace fs = std::filesystem;
using testing_support::readFileText;

namespace {

// Makes a width-by-height RGB picture of one colour, with no alpha, and saves it in the gdk-pixbuf
// format named by type; the page reports these sizes back, so the 37x23 and 41x19 below must match
// the expected report.
void savePicture(const fs::path& path, int width, int height, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr)) << path;
    g_object_unref(pixbuf);
}

// Half a second of 8-bit mono sound at 8 kHz.
void saveTone(const fs::path& path) {
    // At one byte per sample and 8000 samples a second, 4000 samples last half a second; the same
    // count is the data chunk's size.
    const std::uint32_t samples = 4000;
    std::string wav = "RIFF";
    // WAV fields are little-endian: shifting by 0, 8, 16 and 24 emits the low byte first, so 8000
    // goes out as 0x40, 0x1F, 0, 0.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](std::uint16_t v) {
        wav += static_cast<char>(v & 0xFF);
        wav += static_cast<char>(v >> 8);
    };
    // The RIFF size counts everything after this field: 4 for WAVE, 8 plus 16 for the fmt chunk
    // and 8 for the data header make 36, plus the samples.
    u32(36 + samples);
    wav += "WAVEfmt ";
    // A 16-byte fmt chunk follows: PCM (format 1), one channel, 8000 samples and 8000 bytes a
    // second, one byte per frame, 8 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav += "data";
    u32(samples);
    // A square wave whose level flips every 8 samples, a 16-sample period or 500 Hz at 8 kHz; 200
    // and 56 lie equally far either side of 128, the silent level of unsigned 8-bit samples.
    for (std::uint32_t i = 0; i < samples; ++i) wav += static_cast<char>((i / 8) % 2 ? 200 : 56);
    std::ofstream(path, std::ios::binary) << wav;
}

// Passes every hsfile:// load to the plugin's handler and notes the ranges asked for.
class RecordingHandler : public platform::URLSchemeHandler {
  public:
    // The plugin's protocol answers first, so the page gets the real response; only requests
    // carrying a Range header are noted, as last path segment, range and status, e.g. "tone.wav
    // bytes=0- 206".
    platform::SchemeResponse respond(const platform::SchemeRequest& request) override {
        auto response = inner_.respond(request);
        // The lock keeps respond and seen from touching seen_ at the same time.
        std::lock_guard lock(mutex_);
        const std::string* range = request.header("Range");
        if (range)
            seen_ += request.url.substr(request.url.rfind('/') + 1) + " " + *range + " " +
                     std::to_string(response.statusCode) + "\n";
        return response;
    }
    std::string seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    HSFilesystemURLProtocol inner_;
    std::mutex mutex_;
    std::string seen_;
};

TEST(HSFileEndToEnd, PageWorksWithFilesAndLoadsThemByURL) {
    if (!platform::AppWindow::initialize()) GTEST_SKIP() << "no display (run under xvfb-run -a)";

    // The folder is named by process id and cleared first, so files left by an earlier run with
    // the same id can't change the listings.
    const fs::path root = fs::temp_directory_path() / ("hs-file-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "photos" / "Trip");
    // HS_FILE_E2E_APP, HS_HYBRID_JS and HS_FILES_SAMPLE_JS come from the build; the two scripts go
    // into the app's www folder next to the test page.
    fs::copy(HS_FILE_E2E_APP, root / "app", fs::copy_options::recursive);
    fs::copy_file(HS_HYBRID_JS, root / "app" / "www" / "hybrid.js");
    fs::copy_file(HS_FILES_SAMPLE_JS, root / "app" / "www" / "files-section.js");
    // The folders are configured before libraryPath is read, so the persistent folder below lies
    // under root.
    platform::AppFolders::configure(root / "app", root / "home");
    savePicture(root / "photos" / "pic.png", 37, 23, "png");
    savePicture(root / "photos" / "Trip" / "photo.jpg", 41, 19, "jpeg");
    platform::PhotoLibrary::setLibraryPath(root / "photos");
    // The page's persistent files land here, as the disk checks below show; tone.wav seeded in it
    // is the sound the page plays and one of the names in the sample's listing.
    const fs::path persistent = platform::AppFolders::libraryPath() / "files";
    fs::create_directories(persistent);
    saveTone(persistent / "tone.wav");
    // The plugin class and its protocol are registered before any window exists, so the first page
    // load can already reach them.
    HSFile::registerClass();
    HSFilesystemURLProtocol::registerWithLoadingSystem();
    auto recorder = std::make_shared<RecordingHandler>();
    // The recorder takes hsfile loads so that the ranges the web view asks for can be checked at
    // the end.
    platform::URLSchemeRegistry::registerScheme("hsfile", recorder);

    std::string report;
    {
        platform::AppWindow window("File e2e");
        auto host = std::make_unique<HSViewController>();
        host->setWebView(&window.webView());
        host->viewDidLoad();
        window.show();

        // The probe yields an empty string until both the test page and the sample section have
        // published string reports, then joins them with a "--" line.
        const std::string probe =
            "(function(){var r=window.hybridReport,s=window.hybridFilesSampleReport;"
            "return typeof r==='string'&&typeof s==='string'?'R'+r+'\\n--\\n'+s:'';})()";
        report = testing_support::waitForPageReport(window.webView(), probe, 90);
        // The media element may still be loading after the reports are in; waiting until tone.wav
        // shows up keeps the range check from racing it.
        platform::MainLoop::runUntil(
            [&] { return recorder->seen().find("tone.wav") != std::string::npos; }, 20);
        // The controller ends while the window and its web view still exist.
        host.reset();
    }

    // The sample section lists the folder while the test's page may still be filling it.
    std::string sampleListing = "e2e/, sample-note.txt, tone.wav";
    // Only the sample's listing can match this, since the test page's own listing begins with
    // big.bin.
    if (report.find("listing: sample-note.txt, tone.wav") != std::string::npos) {
        sampleListing = "sample-note.txt, tone.wav";
    }
    EXPECT_EQ(report,
              "file system: persistent /\n"
              "text: h\u00e9llo w\u00f6rld\n"
              "array buffer: 200 bytes, 0 differ\n"
              "in pieces: 2109497 bytes, 0 differ, 3 writes, 4 read events\n"
              "slice: 10 bytes\n"
              "copied: /e2e/copy.txt\n"
              "moved: temporary /moved.bin\n"
              "listing: big.bin, copy.txt, hello.txt\n"
              "missing: code 1\n"
              "remove root: code 6\n"
              "colon name: code 5\n"
              "hsfile image: 30x20\n"
              "photo library images: photo.jpg 41x19, pic.png 37x23\n"
              "range: 206 bytes 0-3/13 4 bytes\n"
              "missing loads: 404, 404\n"
              "posted writes: 403, {\"written\":6}\n"
              "--\n"
              "Files sample\n"
              "note: Remember the figs\n"
              "listing: " +
                  sampleListing +
                  "\n"
                  "photos: 2");

    // The disk checks cover the files the page made, the one it moved to temporary, the two it
    // removed and the sample's note.
    EXPECT_EQ(readFileText(persistent / "e2e" / "hello.txt"), "h\u00e9llo w\u00f6rld");
    EXPECT_EQ(readFileText(persistent / "e2e" / "copy.txt"), "h\u00e9llo w\u00f6rld");
    EXPECT_EQ(fs::file_size(persistent / "e2e" / "big.bin"), 2109497u);
    EXPECT_EQ(readFileText(persistent / "e2e" / "posted.bin"), "posted");
    EXPECT_EQ(fs::file_size(platform::AppFolders::tmpPath() / "moved.bin"), 200u);
    EXPECT_FALSE(fs::exists(persistent / "e2e" / "bytes.bin"));
    EXPECT_FALSE(fs::exists(persistent / "e2e" / "gone.txt"));
    EXPECT_EQ(readFileText(persistent / "sample-note.txt"), "Remember the figs");
    // The media element loads from the start by ranges, answered 206.
    EXPECT_TRUE(std::regex_search(recorder->seen(), std::regex("tone.wav bytes=0-[0-9]* 206\n")))
        << recorder->seen();

    // The global library path is cleared so that later tests don't see the deleted folder.
    platform::PhotoLibrary::setLibraryPath({});
    fs::remove_all(root);
}

}  // namespace
