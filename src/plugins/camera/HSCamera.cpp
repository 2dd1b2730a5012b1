/*
 * Takes or picks a picture for the page and answers with a file URL, base64 text or a
 * photo-library URL. takePicture checks on a background thread that the source exists, then
 * presents the platform picker on the main thread. pickerFinished sends a picked image to
 * processImage in the background, which decodes, turns upright, scales and re-encodes it. A JPEG
 * that should carry a position waits on the main thread for a location fix, a failure or a
 * ten-second timer, and is then tagged in the background. The current picker, the stashed picture
 * and the location manager are plugin fields, and main-thread callbacks that touch the plugin
 * first check a weak pointer to alive_.
 */
#include "plugins/camera/HSCamera.h"

#include <glib.h>

#include <mutex>
#include <system_error>

#include "bridge/HSBase64.h"
#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "plugins/camera/CropScaleOrientation.h"

namespace fs = std::filesystem;
using platform::Bytes;
using platform::Json;

namespace {

// How long a picture waits for a position before it is answered without one.
constexpr double kLocationWaitSeconds = 10;

// Temporary names are taken and written under one lock, so two pictures processed at
// once never get the same name.
std::mutex gTempFileMutex;

HSPluginResult errorResult(const std::string& message) {
    return HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Error, message);
}

std::string fileURL(const fs::path& file) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "file://" + file.string();
    g_free(uri);
    return text;
}

std::string extensionFor(const HSPictureOptions& options) {
    return options.encodingType == HSEncodingType::Png ? "png" : "jpg";
}

// Dimensions written by the camera no longer match a processed picture.
Json exifForProcessed(Json exif) {
    // The input is taken by value and returned without these four keys; all other tags stay.
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                            "Exif.Image.ImageWidth", "Exif.Image.ImageLength"})
        exif.erase(key);
    return exif;
}

void saveToAlbum(const Bytes& data, const std::string& extension) {
    std::error_code ec;
    const fs::path folder = HSCamera::albumFolder();
    fs::create_directories(folder, ec);
    // The millisecond stamp plus a three-digit counter gives names like IMG_12345_000.jpg, then
    // _001 and so on while names are taken. Errors from create_directories are ignored; a folder
    // that cannot be made shows up as the failed write logged below.
    const std::string stamp = std::to_string(static_cast<long long>(platform::Clock::now() * 1000));
    for (int n = 0; n < 1000; ++n) {
        const fs::path file = folder / platform::format("IMG_%@_%03d.%@", stamp, n, extension);
        if (fs::exists(file, ec)) continue;
        if (!platform::writeFileAtomically(
                file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
            platform::logf("Could not save the picture to %@", file.string());
        return;
    }
}

}  // namespace

HSPluginResult resultForPictureData(const Bytes& data, const HSPictureOptions& options) {
    // A data-URL answer carries the base64 text itself; no file is written and the lock is not
    // taken.
    if (options.destinationType == HSDestinationType::DataUrl) {
        return HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok,
                                                               hs_base64EncodedString(data));
    }
    std::lock_guard lock(gTempFileMutex);
    // tempFilePath only finds a free name and creates no file. An empty path means every name was
    // taken, and it is answered the same way as a failed write.
    const fs::path file = HSCamera::tempFilePath(extensionFor(options));
    if (file.empty() ||
        !platform::writeFileAtomically(
            file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
        return HSPluginResult::resultWithStatusMessageAsString(
            HSPluginResultStatus::IoError, "The file could not be written to " + file.string());
    }
    return HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok, fileURL(file));
}

HSCamera::HSCamera(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("takePicture", &HSCamera::takePicture);
    registerAction("cleanup", &HSCamera::cleanup);
    registerAction("repositionPopover", &HSCamera::repositionPopover);
}

// Callbacks test alive.expired(), which becomes true once alive_ is released with this object. The
// pending location timer is cancelled outright.
HSCamera::~HSCamera() {
    *alive_ = false;
    if (locationTimer_) platform::MainLoop::cancel(locationTimer_);
}

void HSCamera::registerClass() {
    HSPluginRegistry::shared().registerClass<HSCamera>("HSCamera");
}

// Accepts a JSON true, the text "true" or "1", or any nonzero number. A missing delegate or
// preference, "yes", or 0 all mean off.
bool HSCamera::usesGeolocation() const {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return false;
    const Json& settings = delegate->settings();
    const auto it = settings.find("camerausesgeolocation");
    if (it == settings.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) return it->get<std::string>() == "true" || it->get<std::string>() == "1";
    return it->is_number() && it->get<double>() != 0;
}

// Counts up from 1: hs_photo_001.jpg, hs_photo_002.jpg, and past 999 the number just grows, as in
// hs_photo_1000.jpg. The first name that does not exist is returned, and the result is empty once
// 99999 names are taken. The hs_photo_ prefix is what cleanup deletes by.
fs::path HSCamera::tempFilePath(const std::string& extension) {
    const fs::path folder = platform::AppFolders::tmpPath().lexically_normal();
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (int n = 1; n < 100000; ++n) {
        const fs::path file = folder / platform::format("%@%03d.%@", "hs_photo_", n, extension);
        if (!fs::exists(file, ec)) return file;
    }
    return {};
}

fs::path HSCamera::albumFolder() {
    const Json& info = platform::AppFolders::infoDictionary();
    // The display name becomes one folder under the photo library. Slashes become underscores, so
    // "My/App" gives "My_App". An empty name, or one starting with a dot (which covers "." and
    // ".."), falls back to "hybridshell".
    std::string name = "hybridshell";
    if (info.is_object() && info.contains("CFBundleDisplayName") &&
        info["CFBundleDisplayName"].is_string())
        name = info["CFBundleDisplayName"].get<std::string>();
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.empty() || name == "." || name == ".." || name.front() == '.') name = "hybridshell";
    return platform::PhotoLibrary::libraryPath() / name;
}

std::string HSCamera::libraryURLFor(const fs::path& file) {
    std::error_code ec;
    // Both paths are made canonical so that links and dot parts do not change the comparison. An
    // empty relative path, or one starting with "..", means the file is outside the library, and
    // its file URL is answered instead.
    const fs::path library = fs::weakly_canonical(platform::PhotoLibrary::libraryPath(), ec);
    const fs::path real = fs::weakly_canonical(file, ec);
    const fs::path relative = real.lexically_relative(library);
    if (ec || library.empty() || relative.empty() || *relative.begin() == "..")
        return fileURL(file);
    platform::PhotoAsset asset;
    // The asset id comes from the library-relative path, and the extension is uppercased without
    // its dot; for example, Album/a.jpg gives extension JPG.
    asset.id = platform::PhotoLibrary::idForRelativePath(relative.generic_string());
    std::string extension = real.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(g_ascii_toupper(c));
    asset.extension = extension;
    return asset.url();
}

void HSCamera::send(const HSPluginResult& result, const std::string& callbackId) {
    if (HSCommandDelegate* delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// Dropping pickerController_ makes any late reply from that picker fail the controller check in
// presentPicker's callback.
void HSCamera::finishOperation() {
    setHasPendingOperation(false);
    pickerController_.reset();
}

void HSCamera::takePicture(const HSInvokedUrlCommand& command) {
    // The pending flag stays set until the picker is on screen or the source proves missing.
    setHasPendingOperation(true);
    // A command without a callback id is answered under an empty id.
    const std::string callbackId = command.callbackId().value_or("");
    HSPictureOptions options = HSPictureOptions::createFromTakePictureArguments(command);
    options.popoverSupported = popoverSupported();
    options.usesGeolocation = usesGeolocation();
    // Crop is forced off here, so processImage fits a target size inside the picture rather than
    // cropping to it.
    options.cropToSize = false;

    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    // Listing the cameras opens their devices: the check runs in the background and
    // the picker opens on the main thread.
    auto picker = platform::MediaPicker::shared();
    std::weak_ptr<bool> alive = alive_;
    delegate->runInBackground([this, alive, picker, options, callbackId]() mutable {
        // sourceType is cast straight to the platform's source enum, so the two enums' values must
        // line up.
        const bool available =
            picker->isSourceTypeAvailable(static_cast<platform::PickerSource>(options.sourceType));
        // The picker goes back with the answer, so it is let go of on the main thread.
        platform::MainLoop::post(
            [this, alive, picker = std::move(picker), options, callbackId, available] {
                if (!alive.expired()) presentPicker(picker, options, callbackId, available);
            });
    });
}

void HSCamera::presentPicker(std::shared_ptr<platform::MediaPicker> picker,
                             const HSPictureOptions& options, const std::string& callbackId,
                             bool available) {
    const auto source = static_cast<platform::PickerSource>(options.sourceType);
    // When the source is missing, the page gets an error and no picker controller is made.
    if (!available) {
        platform::logf("Camera.getPicture: source type %lu not available.",
                       static_cast<unsigned long>(options.sourceType));
        send(errorResult("No camera available"), callbackId);
        setHasPendingOperation(false);
        return;
    }

    auto controller = std::make_shared<HSCameraPicker>();
    controller->pictureOptions = options;
    controller->callbackId = callbackId;
    controller->webView = webView();
    // Storing the controller makes it the current one; a reply from an older picker is then
    // ignored by the check in the callback below.
    pickerController_ = controller;

    platform::PickRequest request;
    request.source = source;
    request.allowsEditing = options.allowsEditing;
    request.cameraDirection = static_cast<int>(options.cameraDirection);
    // The camera takes a picture, or records a video when videos alone are asked for.
    if (source == platform::PickerSource::Camera) {
        // For example, a camera asked for all media takes a picture.
        request.media = options.mediaType == HSMediaType::Video ? platform::PickerMedia::Videos
                                                                : platform::PickerMedia::Pictures;
    } else {
        // For the library, the media type maps straight onto the platform enum, so the two enums'
        // values must line up.
        request.media = static_cast<platform::PickerMedia>(options.mediaType);
    }
    request.title = request.media == platform::PickerMedia::Videos ? "Videos" : "Photos";
    std::weak_ptr<bool> alive = alive_;
    picker->present(request, [this, alive, controller](const platform::PickResult& result) {
        if (alive.expired() || pickerController_ != controller) return;
        pickerFinished(result);
    });
    setHasPendingOperation(false);  // the picker is on screen
}

void HSCamera::pickerFinished(const platform::PickResult& result) {
    // The controller is copied first because finishOperation resets pickerController_ while its
    // callback id and options are still needed.
    std::shared_ptr<HSCameraPicker> picker = pickerController_;
    if (result.unavailable) {
        send(errorResult("No camera available"), picker->callbackId);
        finishOperation();
        return;
    }
    // A cancel made while library access is refused is reported as missing access rather than as
    // no selection.
    if (result.cancelled) {
        const bool authorized = platform::MediaPicker::shared()->libraryAccessAuthorized();
        send(errorResult(authorized ? "no image selected" : "has no access to assets"),
             picker->callbackId);
        finishOperation();
        return;
    }
    const HSPictureOptions& options = picker->pictureOptions;
    // Whether the file is an image is judged by probing its content, not by the requested media
    // type.
    const bool isImage = platform::probeImage(result.file).has_value();
    // Images go on to processing unless only videos were asked for, and the processing path
    // finishes the operation later. A non-image is refused only when pictures alone were asked
    // for; otherwise, as with a video, its own file URL is sent unprocessed.
    if (isImage && options.mediaType != HSMediaType::Video) {
        resultForImage(picker, result.file);
        return;
    }
    if (!isImage && options.mediaType == HSMediaType::Picture) {
        send(errorResult("The picked file is not a picture that can be read"), picker->callbackId);
    } else {
        send(HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok,
                                                             fileURL(result.file)),
             picker->callbackId);
    }
    finishOperation();
}

// Runs on a background thread and uses no plugin fields. It returns the encoded bytes and the
// metadata to write later, or an error result.
HSCamera::Processed HSCamera::processImage(const fs::path& file, const HSPictureOptions& options) {
    Processed out;
    std::string error;
    const auto info = platform::probeImage(file);
    if (!info) {
        out.error = errorResult("The picked file is not a picture that can be read");
        return out;
    }
    // The pixel count comes from the header and is checked before decoding, in 64 bits so that
    // width times height cannot overflow an int.
    if (static_cast<std::int64_t>(info->stored.width) * info->stored.height >
        platform::kMaxImagePixels) {
        out.error = errorResult(platform::format("The picture is too large (%dx%d)",
                                                 info->stored.width, info->stored.height));
        return out;
    }
    out.metadata = platform::readImageMetadata(file);
    const platform::ImageOrientation orientation = out.metadata.orientation;
    const bool png = options.encodingType == HSEncodingType::Png;

    // A JPEG asked for as it is: full quality, the stored pixels with their orientation.
    if (!png && !options.allowsEditing && !options.hasTargetSize() && !options.correctOrientation) {
        auto image = platform::Image::decode(file, std::nullopt, &error);
        if (!image) {
            out.error = errorResult("The picture could not be decoded: " + error);
            return out;
        }
        out.data = image->encodeJPEG(100);
        if (auto tagged =
                platform::writeJpegMetadata(out.data, Json::object(), orientation, std::nullopt))
            out.data = std::move(*tagged);
        return out;
    }

    // Anything else comes out upright, as drawn on screen.
    const bool perpendicular = platform::isPerpendicular(orientation);
    // A quarter-turned capture is shown with width and height swapped; for example, stored
    // 4000x3000 becomes displayed 3000x4000.
    const platform::ImageSize displayed =
        perpendicular ? platform::ImageSize{info->stored.height, info->stored.width} : info->stored;
    std::optional<platform::ImageSize> decodeSize;
    std::optional<platform::ImageSize> finalSize;
    if (options.hasTargetSize()) {
        // The requested area is bounded by the same pixel limit, computed in double so that a huge
        // request cannot overflow.
        if (options.targetWidth * options.targetHeight >
            static_cast<double>(platform::kMaxImagePixels)) {
            out.error = errorResult("The target size is too large");
            return out;
        }
        // With editing on, no size is computed early, because the square crop comes before scaling
        // and the full picture is decoded.
        if (!options.allowsEditing) {
            finalSize = platform::sizeScaledNotCropping(displayed, options.targetWidth,
                                                        options.targetHeight);
            if (finalSize->width <= 0 || finalSize->height <= 0) {
                out.error = errorResult("The target size is too small");
                return out;
            }
            // Shrink while decoding; never decode larger than stored.
            if (finalSize->width < displayed.width && finalSize->height < displayed.height)
                decodeSize = perpendicular
                                 ? platform::ImageSize{finalSize->height, finalSize->width}
                                 : *finalSize;
        }
    }
    // decodeSize is in stored orientation and is set only when both dimensions shrink. For
    // example, displayed 3000x4000 fitted to 750x1000 under a quarter turn decodes at 1000x750.
    auto decoded = platform::Image::decode(file, decodeSize, &error);
    if (!decoded) {
        out.error = errorResult("The picture could not be decoded: " + error);
        return out;
    }
    // Orientation is applied first so that the square crop and the scale work on the picture as it
    // is shown.
    platform::Image image = imageCorrectedForCaptureOrientation(*decoded, orientation);
    if (options.allowsEditing) image = image.centreSquare();
    if (options.hasTargetSize()) {
        image = options.cropToSize ? imageByScalingAndCroppingForSize(
                                         image, {static_cast<int>(options.targetWidth),
                                                 static_cast<int>(options.targetHeight)})
                                   : imageByScalingNotCroppingForSize(image, options.targetWidth,
                                                                      options.targetHeight);
    }
    if (!image.valid()) {
        out.error = errorResult("could not scale image");
        return out;
    }
    if (png) {
        out.data = image.encodePNG();
    } else {
        // Quality is rounded to the nearest integer, so 49.6 gives 50.
        out.data = image.encodeJPEG(static_cast<int>(options.quality + 0.5));
        // Only JPEG output can carry a position. The stale dimension tags are dropped now, and the
        // remaining tags are written only on the location path.
        out.awaitsLocation = options.usesGeolocation;
        out.metadata.exif = exifForProcessed(std::move(out.metadata.exif));
    }
    // An encoder that gives no bytes turns into an error result.
    if (out.data.empty()) out.error = errorResult("The picture could not be encoded");
    return out;
}

void HSCamera::resultForImage(std::shared_ptr<HSCameraPicker> picker, const fs::path& file) {
    const HSPictureOptions& options = picker->pictureOptions;
    // A native URI answers with the library location of the picked file itself, with no
    // processing, no temp file and no album copy.
    if (options.destinationType == HSDestinationType::NativeUri) {
        send(HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok,
                                                             libraryURLFor(file)),
             picker->callbackId);
        finishOperation();
        return;
    }
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    std::weak_ptr<bool> alive = alive_;
    // Processing runs off the main thread. finishOperation touches pickerController_, so finish
    // posts it back to the main loop.
    delegate->runInBackground([this, alive, delegate, picker, file] {
        Processed processed = processImage(file, picker->pictureOptions);
        const auto finish = [this, alive] {
            platform::MainLoop::post([this, alive] {
                if (!alive.expired()) finishOperation();
            });
        };
        if (processed.error) {
            delegate->sendPluginResult(*processed.error, picker->callbackId);
            return finish();
        }
        // The location manager is created and driven on the main thread, so the processed picture
        // is handed over there.
        if (processed.awaitsLocation) {
            platform::MainLoop::post(
                [this, alive, picker, processed = std::move(processed)]() mutable {
                    if (!alive.expired()) startLocationPath(picker, std::move(processed));
                });
            return;
        }
        const HSPluginResult result = resultForPictureData(processed.data, picker->pictureOptions);
        if (picker->pictureOptions.saveToPhotoAlbum)
            saveToAlbum(processed.data, extensionFor(picker->pictureOptions));
        delegate->sendPluginResult(result, picker->callbackId);
        finish();
    });
}

void HSCamera::startLocationPath(std::shared_ptr<HSCameraPicker> picker, Processed processed) {
    // The picker, bytes and metadata wait in these fields until locationArrived takes them; a fix,
    // a location error or the timer ends the wait.
    locationPicker_ = std::move(picker);
    data_ = std::move(processed.data);
    metadata_ = std::move(processed.metadata);
    locationManager_ = std::make_unique<platform::LocationManager>();
    locationManager_->setDesiredAccuracy(platform::kLocationAccuracyNearestTenMeters);
    locationManager_->didUpdateLocation = [this](const platform::Location& l,
                                                 const std::optional<platform::Location>&) {
        locationArrived(platform::GpsFix{l.latitude, l.longitude, l.altitude, l.timestamp});
    };
    locationManager_->didFailWithError = [this](const platform::LocationError&) {
        locationArrived(std::nullopt);
    };
    // Once the user answers the permission prompt, updates are started again, provided the wait
    // has not already ended.
    locationManager_->didChangeAuthorizationStatus = [this](platform::AuthorizationStatus) {
        if (locationManager_) locationManager_->startUpdatingLocation();
    };
    if (locationManager_->authorizationStatus() == platform::AuthorizationStatus::NotDetermined)
        locationManager_->requestWhenInUseAuthorization();
    std::weak_ptr<bool> alive = alive_;
    // locationTimer_ is zeroed before locationArrived runs, so that it does not try to cancel the
    // timer that is firing.
    locationTimer_ = platform::MainLoop::postAfter(kLocationWaitSeconds, [this, alive] {
        if (alive.expired()) return;
        locationTimer_ = 0;
        locationArrived(std::nullopt);
    });
    locationManager_->startUpdatingLocation();
}

void HSCamera::locationArrived(std::optional<platform::GpsFix> gps) {
    // The first of fix, failure or timer wins; later calls find no manager and return.
    if (!locationManager_) return;
    locationManager_->stopUpdatingLocation();
    // The manager is inside this call's delegate function: let it go on a later pass.
    std::shared_ptr<platform::LocationManager> done(std::move(locationManager_));
    // The empty lambda owns the last reference, so the manager is destroyed only when that posted
    // lambda is disposed of.
    platform::MainLoop::post([done] {});
    if (locationTimer_) platform::MainLoop::cancel(locationTimer_);
    locationTimer_ = 0;

    auto picker = std::move(locationPicker_);
    Bytes data = std::move(data_);
    platform::ImageMetadata metadata = metadata_.value_or(platform::ImageMetadata{});
    // The moved-from members are cleared explicitly, so the next picture starts with an empty
    // stash.
    data_.clear();
    metadata_.reset();
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate || !picker) return;
    delegate->runInBackground([this, picker, data = std::move(data), metadata = std::move(metadata),
                               gps]() mutable {
        imagePickerControllerReturnImageResult(picker, std::move(data), std::move(metadata), gps);
    });
}

void HSCamera::imagePickerControllerReturnImageResult(std::shared_ptr<HSCameraPicker> picker,
                                                      Bytes data, platform::ImageMetadata metadata,
                                                      std::optional<platform::GpsFix> gps) {
    std::string error;
    // The pixels are already upright, so the orientation written is Up, and the GPS fix is added
    // only when one arrived. If writing fails, the untagged picture is still answered.
    if (auto tagged = platform::writeJpegMetadata(data, metadata.exif,
                                                  platform::ImageOrientation::Up, gps, &error)) {
        data = std::move(*tagged);
    } else {
        platform::logf("Could not write the picture's metadata: %@", error);
    }
    const HSPluginResult result = resultForPictureData(data, picker->pictureOptions);
    if (picker->pictureOptions.saveToPhotoAlbum)
        saveToAlbum(data, extensionFor(picker->pictureOptions));
    send(result, picker->callbackId);
    std::weak_ptr<bool> alive = alive_;
    platform::MainLoop::post([this, alive] {
        if (!alive.expired()) finishOperation();
    });
}

// The temp-file lock is held for the whole scan and removal, so no picture is deleted while
// resultForPictureData is writing it.
void HSCamera::cleanup(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    const std::string callbackId = command.callbackId().value_or("");
    delegate->runInBackground([delegate, callbackId] {
        std::lock_guard lock(gTempFileMutex);
        const fs::path folder = platform::AppFolders::tmpPath().lexically_normal();
        std::vector<fs::path> doomed;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string relative = it->path().lexically_relative(folder).string();
            // Only entries directly in the temp folder match, since a nested path's relative name
            // starts with its parent folder: hs_photo_001.jpg matches, sub/hs_photo_002.jpg does
            // not. A matching folder is removed whole, so descending into it is stopped.
            if (relative.rfind("hs_photo_", 0) == 0) {
                doomed.push_back(it->path());
                if (it->is_directory(ec)) it.disable_recursion_pending();
            }
        }
        bool failed = false;
        // Paths are gathered first and removed after the scan, so removal does not disturb the
        // iterator. A scan error ends the scan and only what was gathered is removed. Any failed
        // removal makes the answer IoError, and the remaining paths are still tried.
        for (const fs::path& path : doomed) {
            std::error_code removeError;
            fs::remove_all(path, removeError);
            if (removeError) {
                failed = true;
                platform::logf("Failed to delete: %@ (error: %@)", path.string(),
                               removeError.message());
            }
        }
        delegate->sendPluginResult(
            failed ? HSPluginResult::resultWithStatusMessageAsString(
                         HSPluginResultStatus::IoError, "One or more files failed to be deleted.")
                   : HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
            callbackId);
    });
}

void HSCamera::repositionPopover(const HSInvokedUrlCommand& command) {
    // A desktop window shows the picker as its own dialog; there is no popover to move.
    (void)HSPictureOptions::popoverPlacement(command.argumentAtIndex(0));
}
