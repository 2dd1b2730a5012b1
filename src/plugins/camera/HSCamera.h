// The camera plugin: takes a picture or picks a picture or video through the platform's
// picker, then turns it upright, scales it, encodes it as JPEG or PNG, tags it with the
// position ("CameraUsesGeolocation") and answers with Base64 text, a file:// URL of a
// temporary file (tmp/hs_photo_NNN.jpg) or the photo library's URL of the picked item. `cleanup`
// removes the temporary files.
//
// Service class "HSCamera". Actions and the picker run on the main thread; the check
// that the source is available, decoding, processing, encoding and file writes run in
// the command delegate's background, which sends the answers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
#include "platform/Json.h"
#include "platform/Location.h"
#include "platform/media/ImageMetadata.h"
#include "platform/media/MediaPicker.h"
#include "plugins/camera/HSCameraPicker.h"

class HSCamera : public HSPlugin {
  public:
    explicit HSCamera(platform::WebView* webView);
    ~HSCamera() override;

    static void registerClass();

    void takePicture(const HSInvokedUrlCommand& command);
    void cleanup(const HSInvokedUrlCommand& command);
    void repositionPopover(const HSInvokedUrlCommand& command);

    bool usesGeolocation() const;
    bool popoverSupported() const { return false; }  // a desktop window, not a tablet

    // A free name tmp/hs_photo_NNN.<extension>, counting from 001.
    static std::filesystem::path tempFilePath(const std::string& extension);
    // Where pictures saved to the album go: the photo library's folder named after the
    // app's display name.
    static std::filesystem::path albumFolder();
    // The photo library's URL of a picked file inside the library, else its file URL.
    static std::string libraryURLFor(const std::filesystem::path& file);

    // What processing a picture gets, decided from the options alone.
    struct Processed {
        platform::Bytes data;                 // encoded picture
        platform::ImageMetadata metadata;     // the source's EXIF, kept for the location path
        bool awaitsLocation = false;          // JPEG to be tagged before answering
        std::optional<HSPluginResult> error;  // the answer when processing failed
    };
    // Decodes, crops, turns, scales and encodes one picture (any thread).
    static Processed processImage(const std::filesystem::path& file,
                                  const HSPictureOptions& options);

    HSCameraPicker* pickerController() const { return pickerController_.get(); }

  private:
    void presentPicker(std::shared_ptr<platform::MediaPicker> picker,
                       const HSPictureOptions& options, const std::string& callbackId,
                       bool available);
    void pickerFinished(const platform::PickResult& result);
    void resultForImage(std::shared_ptr<HSCameraPicker> picker, const std::filesystem::path& file);
    void startLocationPath(std::shared_ptr<HSCameraPicker> picker, Processed processed);
    void locationArrived(std::optional<platform::GpsFix> gps);
    void imagePickerControllerReturnImageResult(std::shared_ptr<HSCameraPicker> picker,
                                                platform::Bytes data,
                                                platform::ImageMetadata metadata,
                                                std::optional<platform::GpsFix> gps);
    void send(const HSPluginResult& result, const std::string& callbackId);
    void finishOperation();

    std::shared_ptr<HSCameraPicker> pickerController_;
    // The location path: one picture waiting for one position.
    std::unique_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<HSCameraPicker> locationPicker_;
    platform::Bytes data_;
    std::optional<platform::ImageMetadata> metadata_;
    unsigned int locationTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Writes the answer bytes as the destination asks: Base64 text, or a temporary file
// whose file:// URL is the answer (status 6 with the reason when writing fails).
HSPluginResult resultForPictureData(const platform::Bytes& data, const HSPictureOptions& options);
