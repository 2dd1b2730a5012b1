// The shell's own screens in the real web view and real windows: the splash image at
// start, a notice, the keyboard events, and a page that opens, scripts, styles and
// closes a browser window. Each screen is checked on a screenshot by its pixels; the
// screenshots are kept in the build folder (screens-*.png). Needs a display (run under
// xvfb-run -a).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/AppWindow.h"
#include "platform/webkitgtk/GtkBrowserWindow.h"
#include "platform/webkitgtk/WebContext.h"
#include "plugins/in-app-browser/HSInAppBrowser.h"
#include "plugins/keyboard/KeyboardPlugin.h"
#include "plugins/splash-screen/HSSplashScreen.h"
#include "plugins/toast/Toast.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool near(int R, int G, int B, int tolerance = 12) const {
        return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance &&
               std::abs(b - B) <= tolerance;
    }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A screenshot of a window, saved as screens-<name>.png; the colour at (x, y).
Rgb screenshot(GtkWidget* window, const std::string& name, int x, int y) {
    platform::MainLoop::runFor(0.3);  // let GTK and WebKit draw
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow) return {};
    const int width = gdk_window_get_width(gdkWindow);
    const int height = gdk_window_get_height(gdkWindow);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, width, height);
    if (!shot) return {};
    const std::string file = HS_SCREENSHOT_DIR "/screens-" + name + ".png";
    gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* p = pixels + y * stride + x * channels;
    Rgb colour{p[0], p[1], p[2]};
    g_object_unref(shot);
    return colour;
}

class ScreensEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!platform::AppWindow::initialize())
            GTEST_SKIP() << "no display (run under xvfb-run -a)";
        root_ = fs::temp_directory_path() / ("hs-screens-e2e-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::copy(HS_SCREENS_APP, root_ / "app", fs::copy_options::recursive);
        fs::copy_file(HS_HYBRID_JS, root_ / "app" / "www" / "hybrid.js");
        if (autoHide_) {
            // The default: the splash leaves by itself once the first page has loaded.
            const fs::path config = root_ / "app" / "config.xml";
            std::ifstream in(config);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::string line = R"(<preference name="AutoHideSplashScreen" value="false" />)";
            text.erase(text.find(line), line.size());
            std::ofstream(config) << text;
        }
        // A launch image of one colour, for the landscape window.
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
        gdk_pixbuf_fill(image, 0xC81EA0FF);  // rgb(200, 30, 160)
        gdk_pixbuf_save(image, (root_ / "app" / "Default-Landscape.png").c_str(), "png", nullptr,
                        nullptr);
        g_object_unref(image);

        platform::AppFolders::configure(root_ / "app", root_ / "home");
        platform::WebContext::setWebsiteDataDirectory(platform::AppFolders::cachesPath());
        Toast::registerClass();
        KeyboardPlugin::registerClass();
        HSSplashScreen::registerClass();
        HSInAppBrowser::registerClass();
        window_ = std::make_unique<platform::AppWindow>("Screens e2e", 800, 600);
        host_ = std::make_unique<HSViewController>();
        host_->setWebView(&window_->webView());
        host_->viewDidLoad();
        window_->show();
        ASSERT_EQ(eval("window.screensReady === true ? 'yes' : ''", 20), "yes");
    }

    void TearDown() override {
        platform::MainLoop::runFor(0.2);
        host_.reset();
        window_.reset();
        fs::remove_all(root_);
    }

    // Evaluates until the script answers something non-empty (or the time is up).
    std::string eval(const std::string& script, double seconds = 10) {
        std::string answer;
        bool asking = false;
        platform::MainLoop::runUntil(
            [&] {
                if (!answer.empty()) return true;
                if (!asking) {
                    asking = true;
                    window_->webView().evaluateScript(script, [&](const std::string& a) {
                        asking = false;
                        answer = a;
                    });
                }
                return false;
            },
            seconds);
        platform::MainLoop::runUntil([&] { return !asking; }, 5);
        return answer;
    }
    void run(const std::string& step) { eval("window.steps." + step + "(), 'done'"); }
    std::string pageLog() { return eval("window.screensLog.join('\\n') || '-'"); }

    bool autoHide_ = false;
    fs::path root_;
    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<HSViewController> host_;
};

TEST_F(ScreensEndToEnd, SplashToastAndKeyboard) {
    GtkWidget* window = window_->window();
    const Rgb page{250, 250, 210};
    // The splash covers the page (it stays: AutoHideSplashScreen is false).
    Rgb splash = screenshot(window, "splash", 400, 300 + 80);
    EXPECT_TRUE(splash.near(200, 30, 160)) << splash;
    eval("hybrid.splashscreen.hide(), 'done'");
    platform::MainLoop::runFor(0.6);
    Rgb after = screenshot(window, "page", 400, 300 + 80);
    EXPECT_TRUE(after.near(page.r, page.g, page.b)) << after;

    run("toast");
    platform::MainLoop::runFor(0.6);
    // The notice's box, left of its text, at the centre line.
    Rgb toast = screenshot(window, "toast", 400, 300);
    EXPECT_FALSE(toast.near(page.r, page.g, page.b, 30)) << toast;
    EXPECT_LT(toast.r + toast.g + toast.b, 300) << toast;
    eval("hybrid.toast.hide(), 'done'");
    platform::MainLoop::runFor(0.8);
    Rgb gone = screenshot(window, "toast-gone", 400, 300);
    EXPECT_TRUE(gone.near(page.r, page.g, page.b)) << gone;

    // Focus a text field with an on-screen keyboard of 300 points, then close it.
    gtk_widget_grab_focus(window_->webView().widget());
    window_->focusIn();
    eval("document.getElementById('field').focus(), 'done'");
    platform::MainLoop::runUntil(
        [&] { return pageLog().find("showkeyboard") != std::string::npos; }, 10);
    eval("hybrid.plugins.Keyboard.close(), 'done'");
    platform::MainLoop::runUntil(
        [&] { return pageLog().find("keyboardhide") != std::string::npos; }, 10);
    EXPECT_EQ(pageLog(),
              "toast ok\n"
              "toast error invalid position. valid options are 'top', 'center' and 'bottom'\n"
              "keyboardshow 300 visible=true\n"
              "showkeyboard 300\n"
              "keyboardhide visible=false");
}

class SplashAutoHide : public ScreensEndToEnd {
  protected:
    void SetUp() override {
        autoHide_ = true;
        ScreensEndToEnd::SetUp();
    }
};

TEST_F(SplashAutoHide, TheSplashLeavesOnceThePageHasLoaded) {
    const Rgb page{250, 250, 210};
    Rgb seen;
    for (int i = 0; i < 20 && !seen.near(page.r, page.g, page.b); ++i) {
        seen = screenshot(window_->window(), "splash-auto-hidden", 400, 300 + 80);
    }
    EXPECT_TRUE(seen.near(page.r, page.g, page.b)) << seen;
}

TEST_F(ScreensEndToEnd, BrowserWindowIsScriptedStyledAndClosed) {
    run("browser");
    ASSERT_EQ(eval("window.browserStyled ? 'yes' : ''", 30), "yes") << pageLog();
    auto* browser = host_->getCommandInstance("InAppBrowser");
    auto* iab = dynamic_cast<HSInAppBrowser*>(browser);
    ASSERT_NE(iab, nullptr);
    ASSERT_NE(iab->inAppBrowserViewController(), nullptr);
    auto& gtkWindow =
        dynamic_cast<platform::GtkBrowserWindow&>(iab->inAppBrowserViewController()->window());
    // The page of the second window, green from the injected style (once WebKit has
    // drawn it), above the black toolbar.
    Rgb styled;
    for (int i = 0; i < 10 && !styled.near(0, 128, 0); ++i) {
        styled = screenshot(gtkWindow.window(), "browser", 400, 200);
    }
    EXPECT_TRUE(styled.near(0, 128, 0)) << styled;
    Rgb toolbar = screenshot(gtkWindow.window(), "browser", 400, 590);
    EXPECT_TRUE(toolbar.near(0, 0, 0)) << toolbar;

    run("closeBrowser");
    platform::MainLoop::runUntil([&] { return pageLog().find("exit") != std::string::npos; }, 10);
    run("missingPage");
    ASSERT_EQ(eval("window.missingDone ? 'yes' : ''", 20), "yes") << pageLog();
    run("refusedPage");
    ASSERT_EQ(eval("window.refusedDone ? 'yes' : ''", 20), "yes") << pageLog();
    EXPECT_EQ(pageLog(),
              "loadstart iab-page.html\n"
              "loadstop iab-page.html\n"
              "script [\"Second window 42\"]\n"
              "style rgb(0, 128, 0)\n"
              "exit\n"
              "loaderror no-such-page.html\n"
              "exit\n"
              "loaderror https://blocked.example.invalid/ with a message\n"
              "exit");
}

}  // namespace
