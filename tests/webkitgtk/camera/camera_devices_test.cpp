// Which camera a picture uses, and what the page is told when there is no camera or the
// chosen one cannot be opened: the real picker (GtkMediaPicker) behind the camera
// plugin, with the machine's camera list replaced. Needs no display: nothing is shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/media/CameraDevice.h"
#include "platform/webkitgtk/CameraCapture.h"
#include "platform/webkitgtk/GtkMediaPicker.h"
#include "plugins/camera/HSCamera.h"
#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

namespace fs = std::filesystem;
using platform::CameraDevice;
using platform::CameraFacing;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::PluginCalls;
using testing_support::TestHost;

namespace {

TEST(SelectCameraTest, PrefersTheAskedFacingThenAPlainWebcamThenTheFirst) {
    const CameraDevice rear{"Rear", "/dev/video0", CameraFacing::Rear};
    const CameraDevice front{"Front", "/dev/video2", CameraFacing::Front};
    const CameraDevice webcam{"Webcam", "/dev/video4", CameraFacing::Unknown};
    struct Case {
        std::vector<CameraDevice> devices;
        int direction;
        std::optional<CameraDevice> expected;
    } cases[] = {
        // A front camera is the last choice for the rear, a rear one for the front, and
        // any direction but 1 means the rear.
        {{}, 0, std::nullopt},       {{}, 1, std::nullopt},
        {{webcam}, 0, webcam},       {{webcam}, 1, webcam},
        {{rear, front}, 0, rear},    {{rear, front}, 1, front},
        {{front, rear}, 0, rear},    {{front, webcam}, 0, webcam},
        {{rear, webcam}, 1, webcam}, {{front}, 0, front},
        {{rear}, 1, rear},           {{webcam, front}, 1, front},
        {{webcam, rear}, 7, rear},
    };
    for (const auto& c : cases) {
        const auto chosen = platform::selectCamera(c.devices, c.direction);
        EXPECT_EQ(chosen.has_value(), c.expected.has_value())
            << c.devices.size() << " devices, direction " << c.direction;
        if (chosen && c.expected) {
            EXPECT_EQ(chosen->name, c.expected->name)
                << c.devices.size() << " devices, direction " << c.direction;
        }
    }
}

TEST(CameraListTest, OnlyV4l2NodesAreListed) {
    // Whatever this machine has: each camera is a device node that exists.
    for (const CameraDevice& camera : platform::CameraCapture::listCameras()) {
        EXPECT_EQ(camera.path.rfind("/dev/", 0), 0u) << camera.path;
        EXPECT_TRUE(fs::exists(camera.path)) << camera.path;
        EXPECT_FALSE(camera.testPattern);
    }
}

class NoCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "bundle/www");
        std::ofstream(root / "bundle/Info.json") << R"({"CFBundleDisplayName": "No camera"})";
        platform::AppFolders::configure(root / "bundle", root / "home");
        picker = std::make_shared<platform::GtkMediaPicker>(root);
        platform::MediaPicker::setShared(picker);
        host.registerPlugin(std::make_unique<HSCamera>(host.webView()), "HSCamera", "Camera");
    }
    void TearDown() override {
        platform::MediaPicker::setShared(nullptr);
        fs::remove_all(root);
    }

    std::string takeFromCamera() {
        const auto answer = calls.call("Camera", "takePicture", Json::array({50, 1, 1}));
        EXPECT_EQ(answer.status, 9);
        return answer.message;
    }

    fs::path root = fs::temp_directory_path() / ("hs-no-camera-" + std::to_string(::getpid()));
    std::shared_ptr<platform::GtkMediaPicker> picker;
    TestHost host;
    PluginCalls calls{host};
};

TEST_F(NoCameraTest, NoCameraAtAllAnswersNoCameraAvailable) {
    CaptureLog log;
    picker->setCameraLister([] { return std::vector<CameraDevice>{}; });
    EXPECT_FALSE(picker->isSourceTypeAvailable(platform::PickerSource::Camera));
    EXPECT_TRUE(picker->isSourceTypeAvailable(platform::PickerSource::PhotoLibrary));
    EXPECT_TRUE(picker->isSourceTypeAvailable(platform::PickerSource::SavedPhotosAlbum));
    EXPECT_EQ(takeFromCamera(), "No camera available");
    EXPECT_TRUE(log.contains("Camera.getPicture: source type 1 not available."));
    EXPECT_EQ(picker->cameraWindow(), nullptr);
}

TEST_F(NoCameraTest, ACameraThatCannotBeOpenedAnswersNoCameraAvailable) {
    CaptureLog log;
    const fs::path gone = root / "video9";  // listed, then unplugged before it opens
    picker->setCameraLister([gone] {
        return std::vector<CameraDevice>{{"Unplugged", gone.string(), CameraFacing::Unknown}};
    });
    EXPECT_TRUE(picker->isSourceTypeAvailable(platform::PickerSource::Camera));
    EXPECT_EQ(takeFromCamera(), "No camera available");
    EXPECT_TRUE(log.contains("The camera could not be opened"));
    EXPECT_EQ(picker->cameraWindow(), nullptr);
    // Nothing was left in the temporary folder.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform::AppFolders::tmpPath(), ec))
        ADD_FAILURE() << entry.path();
}

}  // namespace
