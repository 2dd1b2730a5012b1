// The device, network, version, log, position and camera plugins in the real web view
// with the real host, driven by the page modules: the network changes from wifi to
// cellular, a watch receives three scripted fixes then stops, and a picked JPEG stored
// on its side comes back upright, fitted to 640x640 and tagged with the position (as a
// file shown in the page, as Base64 and as PNG). The sample's Device section runs on
// the same page. Needs a display (run under xvfb-run -a).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/Location.h"
#include "platform/MainLoop.h"
#include "platform/Reachability.h"
#include "platform/media/ImageMetadata.h"
#include "platform/media/MediaPicker.h"
#include "platform/webkitgtk/AppWindow.h"
#include "plugins/app-version/AppVersion.h"
#include "plugins/camera/HSCamera.h"
#include "plugins/device/HSDevice.h"
#include "plugins/geolocation/HSLocation.h"
#include "plugins/logger/HSLogger.h"
#include "plugins/network-information/HSConnection.h"
#include "support/CaptureLog.h"
#include "support/PageReport.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// 1600x1200 stored on its side (orientation 6), red in the stored top-left quarter.
void writeSidewaysJpeg(const fs::path& file) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1600, 1200);
    gdk_pixbuf_fill(p, 0x0000FFFF);
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(p, 0, 0, 800, 600);
    gdk_pixbuf_fill(corner, 0xFF0000FF);
    g_object_unref(corner);
    const auto bytes = platform::Image(p).encodeJPEG(90);
    const auto tagged = platform::writeJpegMetadata(
        bytes, Json::object(), platform::ImageOrientation::Right, std::nullopt);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tagged->data()), tagged->size());
}

TEST(DevicePluginsEndToEnd, PageSeesDeviceNetworkPositionAndPictures) {
    if (!platform::AppWindow::initialize()) GTEST_SKIP() << "no display (run under xvfb-run -a)";

    const fs::path root =
        fs::temp_directory_path() / ("hs-device-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(HS_DEVICE_E2E_APP, root / "app", fs::copy_options::recursive);
    const fs::path www = root / "app" / "www";
    fs::copy_file(HS_HYBRID_JS, www / "hybrid.js");
    fs::copy_file(HS_DEVICE_SAMPLE_JS, www / "device-section.js");
    writeSidewaysJpeg(root / "sideways.jpg");
    platform::AppFolders::configure(root / "app", root / "home");

    HSDevice::registerClass();
    HSConnection::registerClass();
    AppVersion::registerClass();
    HSLogger::registerClass();
    HSLocation::registerClass();
    HSCamera::registerClass();
    platform::ReachabilitySource::setShared(std::make_shared<platform::ScriptedReachability>(
        platform::NetworkLink::Wireless,
        std::vector<platform::ScriptedReachability::Step>{{platform::NetworkLink::Mobile, 0.3}}));
    auto fixes = std::make_shared<platform::ScriptedLocationProvider>(
        std::vector<platform::ScriptedLocationProvider::Fix>{
            {{.latitude = -33.5, .longitude = 151.25, .altitude = 20, .horizontalAccuracy = 5},
             0.1},
            // Well after the network change, which the page waits for before it watches.
            {{.latitude = -33.501, .longitude = 151.25, .altitude = 21, .horizontalAccuracy = 5},
             1.5},
            {{.latitude = -33.502, .longitude = 151.25, .altitude = 22, .horizontalAccuracy = 5},
             0.2}});
    platform::LocationProvider::setShared(fixes);
    platform::MediaPicker::setShared(
        std::make_shared<platform::ScriptedMediaPicker>(root / "sideways.jpg"));

    testing_support::CaptureLog log;
    std::string report;
    {
        platform::AppWindow window("Device e2e");
        auto host = std::make_unique<HSViewController>();
        host->setWebView(&window.webView());
        host->viewDidLoad();
        window.show();

        const std::string probe =
            "(function(){var r=window.hybridReport,s=window.hybridDeviceSampleReport;"
            "return typeof r==='string'&&typeof "
            "s==='string'?'R'+r+'\\n--\\n'+s+'\\n'+window.hybridPictureURL:'';})()";
        report = testing_support::waitForPageReport(window.webView(), probe, 40);
        if (report.empty()) {
            // What the page got to, for the failure message.
            std::string state;
            window.webView().evaluateScript(
                "JSON.stringify({report: window.hybridReport, sample: "
                "window.hybridDeviceSampleReport, "
                "page: document.body.innerText})",
                [&](const std::string& answer) { state = answer.empty() ? "?" : answer; });
            platform::MainLoop::runUntil([&] { return !state.empty(); }, 5);
            ADD_FAILURE() << "the page did not report; it shows " << state;
            for (const auto& line : log.lines()) ADD_FAILURE() << "log: " << line;
        }
        host.reset();
    }
    const std::string url = report.substr(report.rfind('\n') + 1);
    report = report.substr(0, report.rfind('\n'));

    EXPECT_EQ(report,
              "device: Linux, shell 3.8.0, uuid 36 chars, model set, manufacturer set\n"
              "app: Device e2e 2.0 20 org.hybridshell.e2e.device\n"
              "network: wifi -> cellular\n"
              "watch: -33.5, -33.501, -33.502 then cleared\n"
              "cached position: -33.502\n"
              "file picture: hs_photo_001.jpg shown at 480x640\n"
              "base64 picture: /9j/…, over 1000 bytes\n"
              "png picture: iVBORw0KGgo\n"
              "--\n"
              "Device sample: Linux, position -33.50000, 151.25000 (±5 m)");
    EXPECT_TRUE(log.contains("WARN: device e2e {\"step\":\"network\"}"));
    EXPECT_FALSE(fixes->running());  // the last watch went, and the camera's fix is done

    // The picture behind the URL: upright, fitted, tagged with the last position.
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr) << url;
    const fs::path file = path;
    g_free(path);
    EXPECT_EQ(file.parent_path(), platform::AppFolders::tmpPath());
    const auto info = platform::probeImage(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stored, (platform::ImageSize{480, 640}));
    const auto decoded = platform::Image::decode(file, std::nullopt, nullptr);
    ASSERT_TRUE(decoded);
    const guchar* topRight = gdk_pixbuf_get_pixels(decoded->pixbuf()) +
                             40 * gdk_pixbuf_get_rowstride(decoded->pixbuf()) +
                             440 * gdk_pixbuf_get_n_channels(decoded->pixbuf());
    EXPECT_GT(topRight[0], 200);  // the red quarter is now at the top right
    const auto metadata = platform::readImageMetadata(file);
    EXPECT_EQ(metadata.orientation, platform::ImageOrientation::Up);
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLatitudeRef"], "S");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLongitudeRef"], "E");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSAltitude"], "2200/100");

    platform::ReachabilitySource::setShared(nullptr);
    platform::LocationProvider::setShared(nullptr);
    platform::MediaPicker::setShared(nullptr);
    fs::remove_all(root);
}

}  // namespace
