// The camera plugin through the bridge with a scripted picker and position source, on
// pictures made by the test: every option's default, the scaling arithmetic, the eight
// orientations, quality, the three destinations, PNG, geotags read back with exiv2,
// temporary files and cleanup, and bad pictures.
#include "plugins/camera/HSCamera.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/HSBase64.h"
#include "platform/AppFolders.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "plugins/camera/CropScaleOrientation.h"
#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

namespace fs = std::filesystem;
using platform::Image;
using platform::ImageOrientation;
using platform::ImageSize;
using platform::Json;
using testing_support::CaptureLog;
using testing_support::DeliveredResult;
using testing_support::PluginCalls;
using testing_support::TestHost;

namespace {

// A picture whose top-left quarter is red and the rest blue, so its turn can be seen.
Image markedPicture(int width, int height) {
    // gdk_pixbuf_fill takes a packed RGBA value, so this paints the whole picture opaque blue
    // before the corner is painted red.
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(p, 0x0000FFFF);
    // The sub-pixbuf shares its pixels with p, so filling it paints the top-left quarter of p;
    // unreferencing it afterwards releases only the view.
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(p, 0, 0, width / 2, height / 2);
    gdk_pixbuf_fill(corner, 0xFF0000FF);
    g_object_unref(corner);
    return Image(p);
}

// Which corner is red: "TL", "TR", "BL" or "BR".
std::string redCorner(const Image& image) {
    const ImageSize s = image.size();
    GdkPixbuf* p = image.pixbuf();
    const auto red = [&](int x, int y) {
        const guchar* px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) +
                           x * gdk_pixbuf_get_n_channels(p);
        // Thresholds rather than exact values, because JPEG encoding and scaling blur the colours.
        return px[0] > 200 && px[2] < 60;
    };
    // Samples one eighth in from each edge, far from the halfway line between red and blue, so
    // each sample lies well inside one quarter; a 40x20 picture is sampled at x 5 and 34, y 2 and
    // 17.
    const int l = s.width / 8, r = s.width - 1 - s.width / 8, t = s.height / 8,
              b = s.height - 1 - s.height / 8;
    std::string out;
    if (red(l, t)) out += "TL";
    if (red(r, t)) out += "TR";
    if (red(l, b)) out += "BL";
    if (red(r, b)) out += "BR";
    // Names are appended in a fixed order, so several red corners give a combined string such as
    // "TLTR" that no expectation matches.
    return out;
}

void writeBytes(const fs::path& file, const platform::Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A JPEG of the marked picture stored as given, with an orientation tag.
void writeJpeg(const fs::path& file, int width, int height, ImageOrientation orientation) {
    const auto bytes = markedPicture(width, height).encodeJPEG(95);
    Json exif = {{"Exif.Image.Make", "Test"},
                 {"Exif.Photo.PixelXDimension", std::to_string(width)}};
    // PixelXDimension is written so that a later test can check that processing drops it while
    // keeping Make.
    writeBytes(file, *platform::writeJpegMetadata(bytes, exif, orientation, std::nullopt));
}

// A small JPEG whose frame header claims another size: a reader sees the claim first.
void writeJpegClaimingSize(const fs::path& file, std::uint16_t width, std::uint16_t height) {
    platform::Bytes b = markedPicture(16, 16).encodeJPEG(90);
    // Looks for the baseline frame header marker FF C0; the bound i + 8 keeps the four size bytes
    // written below inside the buffer.
    for (std::size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            // In that header the two length bytes and one precision byte come first, so the height
            // is big-endian at offsets 5 and 6 and the width at 7 and 8.
            b[i + 5] = height >> 8, b[i + 6] = height & 0xFF;
            b[i + 7] = width >> 8, b[i + 8] = width & 0xFF;
            break;
        }
    }
    writeBytes(file, b);
}

fs::path pathOfFileURL(const std::string& url) {
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    // g_filename_from_uri returns null for anything that is not a file URI; that becomes an empty
    // path, so comparisons fail instead of crashing.
    fs::path out = path ? path : "";
    g_free(path);
    return out;
}

}  // namespace

TEST(HSPictureOptionsTest, DefaultsTypesAndPopover) {
    const auto make = [](Json args) {
        return HSPictureOptions::createFromTakePictureArguments(
            HSInvokedUrlCommand(args, "cb", "Camera", "takePicture"));
    };
    // An empty argument list gives every default.
    const HSPictureOptions d = make(Json::array());
    EXPECT_EQ(d.quality, 50);
    EXPECT_EQ(d.destinationType, HSDestinationType::FileUri);
    EXPECT_EQ(d.sourceType, HSPictureSourceType::Camera);
    EXPECT_FALSE(d.hasTargetSize());
    EXPECT_EQ(d.encodingType, HSEncodingType::Jpeg);
    EXPECT_EQ(d.mediaType, HSMediaType::Picture);
    EXPECT_FALSE(d.allowsEditing || d.correctOrientation || d.saveToPhotoAlbum || d.cropToSize);
    EXPECT_EQ(d.cameraDirection, 0u);
    EXPECT_TRUE(d.popoverOptions.is_null());

    // A target size needs both a width and a height, each positive.
    EXPECT_FALSE(make({50, 1, 1, 640}).hasTargetSize());      // width without height
    EXPECT_FALSE(make({50, 1, 1, -5, 100}).hasTargetSize());  // negative
    // Arguments by position: quality, destination, source, width, height, encoding, media type,
    // editing, orientation correction, save to album, popover, camera direction; here destination
    // 0 is a data URL, encoding 1 is PNG and media type 2 is all.
    const HSPictureOptions full = make({30, 0, 0, 640, 480, 1, 2, true, true, true, {{"x", 5}}, 1});
    EXPECT_EQ(full.quality, 30);
    EXPECT_EQ(full.destinationType, HSDestinationType::DataUrl);
    EXPECT_EQ(full.targetWidth, 640);
    EXPECT_EQ(full.encodingType, HSEncodingType::Png);
    EXPECT_EQ(full.mediaType, HSMediaType::All);
    EXPECT_TRUE(full.allowsEditing && full.correctOrientation && full.saveToPhotoAlbum);
    EXPECT_EQ(full.cameraDirection, 1u);
    // Wrong types and values outside the choices take the defaults.
    const HSPictureOptions bad =
        make({"high", 7, -1, "640", 480, 1.5, {}, "yes", nullptr, 0, 3, 9});
    EXPECT_EQ(bad.quality, 50);
    EXPECT_EQ(bad.destinationType, HSDestinationType::FileUri);
    EXPECT_EQ(bad.sourceType, HSPictureSourceType::Camera);
    EXPECT_FALSE(bad.hasTargetSize());
    EXPECT_EQ(bad.encodingType, HSEncodingType::Jpeg);
    EXPECT_FALSE(bad.allowsEditing);
    EXPECT_TRUE(bad.popoverOptions.is_null());
    // Quality above 100 is clamped to 100 rather than reset to the default of 50.
    EXPECT_EQ(make({250}).quality, 100);

    // A numeric string is read as a number and a fraction is truncated (100.7 gives 100); a
    // missing x or height takes 0 or 480, and arrowDir 3 is replaced by 15 while 4 is kept.
    const auto p =
        HSPictureOptions::popoverPlacement({{"y", "40"}, {"width", 100.7}, {"arrowDir", 3}});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 40);
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.arrowDir, 15);
    EXPECT_EQ(HSPictureOptions::popoverPlacement({{"arrowDir", 4}}).arrowDir, 4);
}

TEST(CropScaleOrientationTest, ScalingArithmetic) {
    // The tighter side decides: 4000x3000 into 1000x1000 scales by 0.25 to 1000x750, and the
    // upright 3000x4000 gives 750x1000.
    EXPECT_EQ(platform::sizeScaledNotCropping({4000, 3000}, 1000, 1000), (ImageSize{1000, 750}));
    EXPECT_EQ(platform::sizeScaledNotCropping({3000, 4000}, 1000, 1000), (ImageSize{750, 1000}));
    EXPECT_EQ(platform::sizeScaledNotCropping({640, 480}, 640, 480), (ImageSize{640, 480}));
    // A fractional bound is truncated, so 333.9 gives a 333 square.
    EXPECT_EQ(platform::sizeScaledNotCropping({100, 100}, 333.9, 1000), (ImageSize{333, 333}));
    const Image picture = markedPicture(400, 300);
    EXPECT_EQ(imageByScalingNotCroppingForSize(picture, 100, 100).size(), (ImageSize{100, 75}));
    const Image cropped = imageByScalingAndCroppingForSize(picture, {100, 100});
    EXPECT_EQ(cropped.size(), (ImageSize{100, 100}));
    EXPECT_EQ(redCorner(cropped), "TL");  // the sides are cut, the top-left corner stays red
}

TEST(CropScaleOrientationTest, EveryOrientationComesOutUpright) {
    // Where the stored top-left corner belongs once the picture stands upright.
    const struct {
        ImageOrientation orientation;
        const char* corner;
    } cases[] = {
        {ImageOrientation::Up, "TL"},
        {ImageOrientation::UpMirrored, "TR"},
        {ImageOrientation::Down, "BR"},
        {ImageOrientation::DownMirrored, "BL"},
        {ImageOrientation::LeftMirrored, "TL"},
        {ImageOrientation::Right, "TR"},
        {ImageOrientation::RightMirrored, "BR"},
        {ImageOrientation::Left, "BL"},
    };
    const Image stored = markedPicture(40, 20);
    for (const auto& c : cases) {
        const Image upright = imageCorrectedForCaptureOrientation(stored, c.orientation);
        // A quarter turn swaps the sides, so the stored 40x20 comes out 20x40.
        const bool turned = platform::isPerpendicular(c.orientation);
        EXPECT_EQ(upright.size(), turned ? (ImageSize{20, 40}) : (ImageSize{40, 20}))
            << int(c.orientation);
        // The orientation is streamed as an int so that a failure names its case.
        EXPECT_EQ(redCorner(upright), c.corner) << int(c.orientation);
    }
}

class HSCameraTest : public ::testing::Test {
  protected:
    // Removing first clears a folder left behind by an earlier run with the same process id.
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "bundle/www");
        std::ofstream(root / "bundle/Info.json") << R"({"CFBundleDisplayName": "Camera Test"})";
        platform::AppFolders::configure(root / "bundle", root / "home");
        fs::create_directories(root / "pictures");
        platform::PhotoLibrary::setLibraryPath(root / "pictures");
        // The picker starts on a path that is never created, so each test picks its file through
        // take.
        picker = std::make_shared<platform::ScriptedMediaPicker>(root / "pictures/none");
        platform::MediaPicker::setShared(picker);
        platform::LocationProvider::setShared(location);
        // Registered under the service name Camera, the name every call below uses.
        host.registerPlugin(std::make_unique<HSCamera>(host.webView()), "HSCamera", "Camera");
    }
    void TearDown() override {
        // The shared picker and location provider are set through static setters, so they are
        // reset here for the next test.
        platform::MediaPicker::setShared(nullptr);
        platform::LocationProvider::setShared(nullptr);
        platform::PhotoLibrary::setLibraryPath({});
        fs::remove_all(root);
    }

    // Sends one takePicture, drains the host, and expects exactly one answer for that callback;
    // with no answer it returns an empty result, so the test fails on its expectations instead of
    // crashing.
    DeliveredResult take(const fs::path& file, Json args) {
        picker->setFile(file);
        const std::string id = calls.send("Camera", "takePicture", std::move(args), 10);
        host.drain();
        const auto all = calls.answers(id);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? DeliveredResult{} : all.front();
    }

    fs::path picture(const std::string& name, int w, int h,
                     ImageOrientation o = ImageOrientation::Up) {
        const fs::path file = root / "pictures" / name;
        writeJpeg(file, w, h, o);
        return file;
    }

    fs::path root = fs::temp_directory_path() / ("hs-camera-" + std::to_string(::getpid()));
    std::shared_ptr<platform::ScriptedMediaPicker> picker;
    std::shared_ptr<platform::ScriptedLocationProvider> location =
        std::make_shared<platform::ScriptedLocationProvider>();
    TestHost host;
    PluginCalls calls{host};
};

TEST_F(HSCameraTest, TurnedScaledGeotaggedPictureInATemporaryFile) {
    // Geotagging depends on this setting.
    host.setSetting("CameraUsesGeolocation", "true");
    platform::Location fix;
    fix.latitude = -33.5;
    fix.longitude = 151.25;
    fix.altitude = -12.5;
    fix.timestamp = 1700000000.25;
    location->push(fix);  // the current position, handed to the camera when it starts

    // Stored 80x40 on its side (orientation 6): upright it is 40x80.
    const auto answer = take(picture("side.jpg", 80, 40, ImageOrientation::Right),
                             {40, 1, 1, 32, 32, 0, 0, false, true});
    // Status 1 is success, and with destination 1 the message is a file URL.
    ASSERT_EQ(answer.status, 1) << answer.message;
    const fs::path file = pathOfFileURL(answer.message);
    // Temporary files are numbered from 001 in a fresh tmp folder.
    EXPECT_EQ(file.filename(), "hs_photo_001.jpg");
    std::string error;
    const auto out = Image::decode(file, std::nullopt, &error);
    ASSERT_TRUE(out) << error;
    // Stored 80x40 with orientation Right stands 40x80 upright, and fitting it inside 32x32 scales
    // by 0.4 to 16x32.
    EXPECT_EQ(out->size(), (ImageSize{16, 32}));
    // The stored red top-left quarter ends at the top right once turned, as the orientation table
    // gives.
    EXPECT_EQ(redCorner(*out), "TR");

    const auto metadata = platform::readImageMetadata(file);
    // The pixels themselves are turned, so the tag reads Up instead of the original Right.
    EXPECT_EQ(metadata.orientation, ImageOrientation::Up);
    EXPECT_EQ(metadata.exif["Exif.Image.Make"], "Test");
    // Other tags such as Make are carried over, but the old pixel dimension is dropped.
    EXPECT_FALSE(metadata.exif.contains("Exif.Photo.PixelXDimension"));
    // -33.5 becomes reference S with 33 degrees 30 minutes; 151.25 becomes E with 151 degrees 15
    // minutes.
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLatitudeRef"], "S");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLatitude"], "33/1 30/1 0/10000");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLongitudeRef"], "E");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSLongitude"], "151/1 15/1 0/10000");
    // A negative altitude gives reference 1, below sea level, and 12.5 m is stored as 1250/100.
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSAltitudeRef"], "1");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSAltitude"], "1250/100");
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSDateStamp"], "2023:11:14");
    // The seconds keep the quarter second of the timestamp: 20.25 is written as 20250000/1000000.
    EXPECT_EQ(metadata.exif["Exif.GPSInfo.GPSTimeStamp"], "22/1 13/1 20250000/1000000");
}

TEST_F(HSCameraTest, QualityAppliesOnlyToProcessedPictures) {
    // Noise, so that quality shows in the size.
    GdkPixbuf* noise = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 120, 90);
    // Multiplying the index by a constant modulo 251 makes neighbouring bytes differ, which JPEG
    // compresses poorly, so the file size follows the quality.
    guchar* px = gdk_pixbuf_get_pixels(noise);
    for (int i = 0; i < gdk_pixbuf_get_rowstride(noise) * 90; ++i)
        px[i] = static_cast<guchar>((i * 7919) % 251);
    const fs::path file = root / "pictures/noise.jpg";
    // Saved at quality 100 so that re-encoding at 30 clearly shrinks it.
    writeBytes(file, Image(noise).encodeJPEG(100));

    // Without processing, the picked bytes come back as they are; correctOrientation in the second
    // call makes the picture processed, so it is re-encoded at quality 30.
    const auto plain = take(file, {30, 0, 1});
    const auto processed = take(file, {30, 0, 1, nullptr, nullptr, 0, 0, false, true});
    ASSERT_EQ(plain.status, 1);
    ASSERT_EQ(processed.status, 1);
    const auto plainBytes = hs_dataFromBase64String(plain.message.get<std::string>());
    const auto processedBytes = hs_dataFromBase64String(processed.message.get<std::string>());
    EXPECT_GT(plainBytes.size(), processedBytes.size() * 3 / 2);
    // An untouched picture that was written with no orientation tag reads back as Up.
    EXPECT_EQ(platform::readImageMetadata(plainBytes).orientation, ImageOrientation::Up);
}

TEST_F(HSCameraTest, PngUnprocessedJpegKeepsItsTurnAndNativeUrl) {
    const fs::path side = picture("side.jpg", 60, 30, ImageOrientation::Left);
    // Encoding 1 asks for PNG, so the turn has to be put into the pixels.
    const auto png = take(side, {50, 0, 0, nullptr, nullptr, 1});
    ASSERT_EQ(png.status, 1);
    const auto pngBytes = hs_dataFromBase64String(png.message.get<std::string>());
    ASSERT_GT(pngBytes.size(), 8u);
    // A PNG starts with the byte 0x89 followed by the letters PNG, so index 1 is 'P'.
    EXPECT_EQ(pngBytes[1], 'P');
    const fs::path pngFile = root / "out.png";
    writeBytes(pngFile, pngBytes);
    const auto decoded = Image::decode(pngFile, std::nullopt, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (ImageSize{30, 60}));  // PNG carries no orientation: drawn upright
    // With orientation Left, the stored red top-left ends at the bottom left, as in the
    // orientation table.
    EXPECT_EQ(redCorner(*decoded), "BL");

    // A plain JPEG answered as a data URL keeps its bytes untouched, including the Left tag.
    const auto raw = take(side, {50, 0, 0});
    const auto rawBytes = hs_dataFromBase64String(raw.message.get<std::string>());
    EXPECT_EQ(platform::readImageMetadata(rawBytes).orientation, ImageOrientation::Left);

    const std::string id = platform::PhotoLibrary::idForRelativePath("side.jpg");
    // Destination 2 answers a file inside the library folder with a library URL built from the
    // file's id.
    EXPECT_EQ(take(side, {50, 2, 0}).message,
              "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG");
    const fs::path outside = root / "outside.jpg";
    fs::copy_file(side, outside);
    // A file outside the library folder is answered with a plain file URL to that file.
    EXPECT_EQ(pathOfFileURL(take(outside, {50, 2, 0}).message), outside);
}

TEST_F(HSCameraTest, TheCameraRecordsOnlyWhenVideosAloneAreAskedFor) {
    const fs::path still = picture("still.jpg", 20, 20);
    const fs::path clip = root / "pictures/clip.webm";
    std::ofstream(clip) << "\x1A\x45\xDF\xA3 a recording";
    using platform::PickerMedia;
    // With source 1, the camera, only media type 1 asks for videos, and type 2 still asks for
    // pictures; source 0 passes type 2 through as All.
    struct Case {
        int source, mediaType;
        PickerMedia asked;
    } cases[] = {{1, 0, PickerMedia::Pictures}, {1, 1, PickerMedia::Videos},
                 {1, 2, PickerMedia::Pictures}, {0, 1, PickerMedia::Videos},
                 {0, 2, PickerMedia::All},      {2, 0, PickerMedia::Pictures}};
    for (const auto& c : cases) {
        const bool video = c.asked == PickerMedia::Videos;
        const auto answer =
            take(video ? clip : still, {50, 1, c.source, nullptr, nullptr, 0, c.mediaType});
        EXPECT_EQ(picker->lastRequest().media, c.asked) << c.source << " " << c.mediaType;
        ASSERT_EQ(answer.status, 1) << answer.message;
        // A video is answered with its own file; a picture is processed into tmp.
        EXPECT_EQ(pathOfFileURL(answer.message).filename(),
                  video ? "clip.webm" : "hs_photo_001.jpg");
        // Emptying tmp makes each case's picture hs_photo_001 again.
        fs::remove_all(platform::AppFolders::tmpPath());
    }
}

TEST_F(HSCameraTest, TemporaryFilesCountUpAndCleanupRemovesThem) {
    const fs::path file = picture("a.jpg", 20, 20);
    const auto first = take(file, {50, 1, 1});
    // The PNG is also numbered 001, next to the JPEG's 001, so the count does not span extensions.
    const auto second = take(file, {50, 1, 1, nullptr, nullptr, 1});
    EXPECT_EQ(pathOfFileURL(first.message).filename(), "hs_photo_001.jpg");
    EXPECT_EQ(pathOfFileURL(second.message).filename(), "hs_photo_001.png");
    // Saving to the album, the tenth argument, still answers a tmp file, now 002, and adds one
    // file to the album folder.
    const auto third = take(file, {50, 1, 1, nullptr, nullptr, 0, 0, false, false, true});
    EXPECT_EQ(pathOfFileURL(third.message).filename(), "hs_photo_002.jpg");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(HSCamera::albumFolder()), fs::directory_iterator()),
        1);
    // A matching name inside a subfolder checks that cleanup looks only at the top level of tmp.
    fs::create_directories(platform::AppFolders::tmpPath() / "keep");
    std::ofstream(platform::AppFolders::tmpPath() / "keep/hs_photo_009.jpg")
        << "x";  // not at the top

    const auto cleaned = calls.call("Camera", "cleanup");
    host.drain();
    EXPECT_EQ(cleaned.status, 1);
    // Every hs_photo_ file at the top of tmp must be gone; rfind at position 0 tests for the
    // prefix.
    for (const auto& entry : fs::directory_iterator(platform::AppFolders::tmpPath()))
        EXPECT_NE(entry.path().filename().string().rfind("hs_photo_", 0), 0u) << entry.path();
    EXPECT_TRUE(fs::exists(platform::AppFolders::tmpPath() / "keep/hs_photo_009.jpg"));
    // Cleanup leaves the album copy alone.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(HSCamera::albumFolder()), fs::directory_iterator()),
        1);
}

TEST_F(HSCameraTest, RefusalsAndBadPictures) {
    CaptureLog log;
    // The test expects "-" to pick nothing, answered as no image selected.
    picker->setFile("-");
    EXPECT_EQ(take("-", Json::array()).message, "no image selected");
    // With library access refused, a library source answers has no access to assets.
    picker->setLibraryAccessAuthorized(false);
    EXPECT_EQ(take("-", {50, 1, 0}).message, "has no access to assets");

    const fs::path corrupt = root / "pictures/corrupt.jpg";
    std::ofstream(corrupt) << "\xFF\xD8\xFF\xE0 not really a picture";
    // Status 9 is an error: a JPEG header followed by junk fails once a target size requires
    // decoding.
    EXPECT_EQ(take(corrupt, {50, 1, 0, 10, 10}).status, 9);

    const fs::path truncated = root / "pictures/truncated.jpg";
    const fs::path whole = picture("whole.jpg", 200, 100);
    fs::copy_file(whole, truncated);
    fs::resize_file(truncated, fs::file_size(whole) / 3);
    const auto cut = take(truncated, {50, 0, 0, 50, 50});
    // A file cut to a third may partly decode or fail, so either status is accepted.
    EXPECT_TRUE(cut.status == 1 || cut.status == 9);

    // Refused from the header, before the pixels would take gigabytes.
    const fs::path huge = root / "pictures/huge.jpg";
    writeJpegClaimingSize(huge, 12000, 12000);
    // correctOrientation and a target size would need the pixels, but the header's claim of
    // 12000x12000 is refused first.
    const auto refused = take(huge, {50, 0, 0, 100, 100, 0, 0, false, true});
    EXPECT_EQ(refused.status, 9);
    EXPECT_EQ(refused.message, "The picture is too large (12000x12000)");
    writeJpegClaimingSize(huge, 30000, 30000);
    // Even with no processing options, a picture claiming 30000x30000 is refused.
    EXPECT_EQ(take(huge, {50, 0, 0}).message, "The picture is too large (30000x30000)");

    // A valid picture with a target of a billion pixels a side is refused by the target check
    // alone.
    EXPECT_EQ(take(whole, {50, 0, 0, 1e9, 1e9}).message, "The target size is too large");

    platform::MediaPicker::setShared(nullptr);  // no picker and no camera at all
    // With no picker, the default source 1 is unavailable, and the log names that source type.
    EXPECT_EQ(take(whole, Json::array()).message, "No camera available");
    EXPECT_TRUE(log.contains("Camera.getPicture: source type 1 not available."));
    // Failed calls leave no numbered temporary file behind in tmp.
    for (const auto& entry : fs::directory_iterator(platform::AppFolders::tmpPath()))
        EXPECT_NE(entry.path().filename().string().rfind("hs_photo_", 0), 0u) << entry.path();
}
