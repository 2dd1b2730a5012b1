// Which camera a picture uses, and the machine's camera list. Needs no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/webkitgtk/CameraCapture.h"

namespace fs = std::filesystem;
using platform::CameraDevice;
using platform::CameraFacing;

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

}  // namespace
