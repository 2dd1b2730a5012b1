// The capture window on GStreamer's test pattern (SMPTE colour bars): the live preview
// on a screenshot of the window, the picture "Take picture" saves, "Cancel", and a
// short recorded video. Screenshots are kept in the build folder (camera-*.png). Needs a
// display (run under xvfb-run -a).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/MainLoop.h"
#include "platform/webkitgtk/CameraCapture.h"
#include "platform/webkitgtk/GtkCameraWindow.h"

namespace fs = std::filesystem;
using platform::GtkCameraWindow;
using platform::PickResult;

namespace {

// The seven bars across the top two thirds of the pattern, as which of red, green and
// blue are lit: white, yellow, cyan, green, magenta, red, blue.
const char* const kBars = "111 110 011 010 101 100 001";

std::string channels(const GdkPixbuf* image, int x, int y) {
    const guchar* p = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    std::string lit;
    for (int c = 0; c < 3; ++c) lit += p[c] > 128 ? '1' : p[c] < 64 ? '0' : '?';
    return lit;
}

// The bars seen in the rectangle (left, top, width, height) of the image, sampled in
// the middle of each bar a sixth of the way down.
std::string barsIn(const GdkPixbuf* image, int left, int top, int width, int height) {
    std::string seen;
    for (int bar = 0; bar < 7; ++bar) {
        if (bar) seen += ' ';
        seen += channels(image, left + (2 * bar + 1) * width / 14, top + height / 6);
    }
    return seen;
}

class CameraWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display (run under xvfb-run -a)";
        std::string error;
        ASSERT_TRUE(platform::CameraCapture::initialize(&error)) << error;
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        window.reset();
        fs::remove_all(root);
    }

    void open(bool video, GtkCameraWindow::AutoAction action = GtkCameraWindow::AutoAction::None) {
        GtkCameraWindow::Options options;
        options.device = platform::CameraCapture::testPattern();
        options.video = video;
        options.folder = root;
        options.autoAction = action;
        window = std::make_unique<GtkCameraWindow>(
            options, [this](const PickResult& result) { answer = result; });
        std::string error;
        ASSERT_TRUE(window->open(&error)) << error;
    }

    bool answered(double seconds = 20) {
        return platform::MainLoop::runUntil([&] { return answer.has_value(); }, seconds);
    }

    fs::path root = fs::temp_directory_path() / ("hs-camera-window-" + std::to_string(::getpid()));
    std::unique_ptr<GtkCameraWindow> window;
    std::optional<PickResult> answer;
};

TEST_F(CameraWindowTest, PreviewShowsThePatternAndTheTakenPictureIsTheFrame) {
    open(false);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return window->frames() >= 10; }, 20));
    platform::MainLoop::runFor(0.3);  // let GTK draw the latest frame

    GdkWindow* shown = gtk_widget_get_window(window->window());
    ASSERT_NE(shown, nullptr);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown),
                                                 gdk_window_get_height(shown));
    ASSERT_NE(shot, nullptr);
    gdk_pixbuf_save(shot, HS_SCREENSHOT_DIR "/camera-preview.png", "png", nullptr, nullptr);
    // The 640x480 pattern fits the 480x360 preview, centred in the preview's area.
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(window->preview(), window->window(), 0, 0, &x, &y);
    GtkAllocation area;
    gtk_widget_get_allocation(window->preview(), &area);
    x += (area.width - 480) / 2;
    y += (area.height - 360) / 2;
    EXPECT_EQ(barsIn(shot, x, y, 480, 360), kBars);
    g_object_unref(shot);

    window->takePicture();
    ASSERT_TRUE(answered());
    ASSERT_FALSE(answer->cancelled);
    EXPECT_TRUE(answer->captured);
    EXPECT_EQ(answer->file, root / "hs_photo_capture_001.jpg");
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(answer->file.c_str(), &error);
    ASSERT_NE(picture, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 640);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 480);
    EXPECT_EQ(barsIn(picture, 0, 0, 640, 480), kBars);
    g_object_unref(picture);
    EXPECT_FALSE(gtk_widget_get_visible(window->window()));
}

TEST_F(CameraWindowTest, CancelAnswersCancelledAndLeavesNoFile) {
    open(true);  // a video window has its file open from the start
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return window->frames() >= 3; }, 20));
    window->cancel();
    ASSERT_TRUE(answered());
    EXPECT_TRUE(answer->cancelled);
    EXPECT_FALSE(answer->unavailable);
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(CameraWindowTest, AVideoIsRecordedIntoAWebmFile) {
    open(true, GtkCameraWindow::AutoAction::Take);  // records 10 frames after 10 shown
    ASSERT_TRUE(answered(30));
    ASSERT_FALSE(answer->cancelled);
    EXPECT_EQ(answer->file, root / "hs_photo_capture_001.webm");
    std::ifstream in(answer->file, std::ios::binary);
    unsigned char magic[4] = {};
    in.read(reinterpret_cast<char*>(magic), 4);
    EXPECT_EQ(magic[0], 0x1A);  // EBML, as every WebM file begins
    EXPECT_EQ(magic[1], 0x45);
    EXPECT_EQ(magic[2], 0xDF);
    EXPECT_EQ(magic[3], 0xA3);
    EXPECT_GT(fs::file_size(answer->file), 1000u);
}

}  // namespace
