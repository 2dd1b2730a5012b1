// The splash screen on a recording screen: the launch image's name, covering the view,
// hiding at the first page load (faded or at once), and the preferences.
#include "plugins/splash-screen/HSSplashScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/HSNotifications.h"
#include "platform/AppFolders.h"
#include "support/CaptureLog.h"
#include "support/RecordingScreen.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::RecordingScreen;
using testing_support::TestHost;

namespace {

// The cases show that a plus-size phone allowing both orientations follows the current
// orientation, that a landscape-only mask gives a landscape image whatever the current
// orientation, that a portrait-only tablet stays portrait, and that a plain phone keeps the base
// name.
TEST(HSSplashScreenImageName, FollowsDeviceOrientationsAndCurrentOrientation) {
    using Device = HSSplashScreen::Device;
    Device phone5{.iPhone = true, .iPhone5 = true};
    Device phone6{.iPhone = true, .iPhone6 = true};
    Device plus{.iPhone = true, .iPhone6Plus = true};
    Device tablet{.iPad = true};
    Device phone{.iPhone = true};
    const unsigned portrait = 1u << 1;
    const unsigned landscape = (1u << 3) | (1u << 4);
    const unsigned both = portrait | landscape;
    struct Case {
        long orientation;
        unsigned mask;
        Device device;
        const char* name;
    } cases[] = {
        {1, portrait, phone5, "Default-568h"},
        {3, both, phone6, "Default-667h"},
        {3, both, plus, "Default-Landscape-736h"},
        {1, both, plus, "Default-736h"},
        {1, landscape, plus, "Default-Landscape-736h"},
        {1, landscape, tablet, "Default-Landscape"},
        {4, landscape, tablet, "Default-Landscape"},
        {4, both, tablet, "Default-Landscape"},
        {1, both, tablet, "Default-Portrait"},
        {3, portrait, tablet, "Default-Portrait"},
        {3, both, phone, "Default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HSSplashScreen::getImageName(c.orientation, c.mask, c.device, "Default"), c.name);
    }
}

class HSSplashScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent test processes apart; removing first clears anything
        // left by an earlier run with the same id.
        root_ = fs::temp_directory_path() / ("hs-splash-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bundle" / "www");
        // Portrait only, as the default list says; an 800 x 600 window.
        std::ofstream(root_ / "bundle" / "Default-Portrait.png") << "image";
        platform::AppFolders::configure(root_ / "bundle", root_ / "home");
        // The file holds only placeholder bytes, so the recording screen is told the image's size
        // directly.
        screen_.setImageSize((root_ / "bundle" / "Default-Portrait.png").string(), {400, 300});
    }
    void TearDown() override {
        // The host, and the plugin with it, goes before the folder is removed.
        host_.reset();
        fs::remove_all(root_);
    }

    // Settings are stored on the host before registration so that the plugin reads them when it
    // starts.
    HSSplashScreen* start(Json settings = Json::object()) {
        for (const auto& [key, value] : settings.items()) host_->setSetting(key, value);
        return static_cast<HSSplashScreen*>(host_->registerPlugin(
            std::make_unique<HSSplashScreen>(host_->webView()), "HSSplashScreen", "SplashScreen"));
    }
    void pageLoaded() {
        platform::NotificationCenter::defaultCenter().post(kHSPageDidLoadNotification,
                                                           host_->webView(), host_->webView());
    }

    fs::path root_;
    // host_ comes before screen_, whose initialiser needs host_'s web view.
    std::unique_ptr<TestHost> host_ = std::make_unique<TestHost>();
    RecordingScreen screen_{host_->webView()};
};

TEST_F(HSSplashScreenTest, CoversTheViewUntilTheFirstPageLoadThenFades) {
    HSSplashScreen* splash = start();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->currentImageName(), "Default-Portrait");
    const auto* image = screen_.firstOf("image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imagePath, (root_ / "bundle" / "Default-Portrait.png").string());
    EXPECT_TRUE(image->blocksInput);
    // 400 x 300 scaled to cover 800 x 600.
    EXPECT_DOUBLE_EQ(image->frame.width, 800);
    EXPECT_DOUBLE_EQ(image->frame.height, 600);
    ASSERT_EQ(screen_.countOf("spinner"), 1u);
    EXPECT_EQ(screen_.firstOf("spinner")->spinner, platform::SpinnerStyle::Gray);

    // show twice makes no second set of views.
    host_->runBatch(R"([["INVALID","SplashScreen","show",[]]])");
    host_->drain();
    EXPECT_EQ(screen_.countOf("image"), 1u);

    pageLoaded();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_TRUE(screen_.firstOf("image")->animating);
    EXPECT_EQ(screen_.firstOf("image")->seconds, 0.25);
    // Completing the fade removes every view and the resize handler the plugin added.
    screen_.finishAnimations();
    EXPECT_TRUE(screen_.items().empty());
    EXPECT_FALSE(screen_.hasResizeHandler());

    // Shown again by the page, with new views.
    host_->runBatch(R"([["INVALID","SplashScreen","show",[]]])");
    host_->drain();
    EXPECT_EQ(screen_.countOf("image"), 1u);
}

TEST_F(HSSplashScreenTest, PreferencesChooseFadeSpinnerAndAutoHide) {
    {
        HSSplashScreen* splash =
            start({{"FadeSplashScreen", "false"}, {"TopActivityIndicator", "whiteLarge"}});
        EXPECT_EQ(screen_.firstOf("spinner")->spinner, platform::SpinnerStyle::WhiteLarge);
        splash->setVisible(false);
        EXPECT_TRUE(screen_.items().empty());  // at once, no fade
    }
    // A second host replaces the first, destroying its plugin; the new RecordingScreen follows the
    // new web view and needs the image size again.
    host_ = std::make_unique<TestHost>();
    RecordingScreen screen(host_->webView());
    screen.setImageSize((root_ / "bundle" / "Default-Portrait.png").string(), {400, 300});
    // The duration is given as a number and becomes the fade's seconds; with auto hide off, the
    // page load leaves the splash visible.
    HSSplashScreen* splash = start({{"FadeSplashScreenDuration", 1},
                                    {"ShowSplashScreenSpinner", "false"},
                                    {"AutoHideSplashScreen", "false"}});
    EXPECT_EQ(screen.countOf("spinner"), 0u);
    pageLoaded();
    EXPECT_TRUE(splash->isVisible());
    splash->setVisible(false);
    EXPECT_EQ(screen.firstOf("image")->seconds, 1);
    host_.reset();  // its plugin draws on this test's screen
}

TEST_F(HSSplashScreenTest, MissingImageIsLoggedAndTheEmptyViewStaysUntilHidden) {
    // Without the image the plugin still adds one image view, with an empty path, and hides it as
    // usual.
    fs::remove(root_ / "bundle" / "Default-Portrait.png");
    CaptureLog log;
    HSSplashScreen* splash = start();
    EXPECT_TRUE(
        log.contains("WARNING: The splashscreen image named Default-Portrait was not found"));
    ASSERT_EQ(screen_.countOf("image"), 1u);
    EXPECT_EQ(screen_.firstOf("image")->imagePath, "");
    splash->setVisible(false);
    screen_.finishAnimations();
    EXPECT_TRUE(screen_.items().empty());
}

TEST_F(HSSplashScreenTest, TurningTheWindowPicksTheImageForTheNewOrientation) {
    // Allows portrait and landscape-left; AppFolders is configured again after the file exists.
    std::ofstream(root_ / "bundle" / "Info.json")
        << R"({"UISupportedInterfaceOrientations":["UIInterfaceOrientationPortrait",)"
           R"("UIInterfaceOrientationLandscapeLeft"]})";
    platform::AppFolders::configure(root_ / "bundle", root_ / "home");
    HSSplashScreen* splash = start();
    // On the 800 x 600 window the landscape image is chosen; turning to 600 x 800 swaps to
    // portrait with still only one image view.
    EXPECT_EQ(splash->currentImageName(), "Default-Landscape");
    screen_.resize({600, 800});
    EXPECT_EQ(splash->currentImageName(), "Default-Portrait");
    EXPECT_EQ(screen_.countOf("image"), 1u);
}

}  // namespace
