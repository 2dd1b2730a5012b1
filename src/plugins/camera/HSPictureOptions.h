// The options of one takePicture call, read from its arguments with the documented
// defaults. Arguments of the wrong type, and numbers outside an option's values, take
// the default.
//
// A value, built on the main thread and handed to background work by copy.
#pragma once

#include "bridge/HSInvokedUrlCommand.h"
#include "platform/Json.h"

enum class HSDestinationType : unsigned { DataUrl = 0, FileUri = 1, NativeUri = 2 };
enum class HSPictureSourceType : unsigned { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class HSEncodingType : unsigned { Jpeg = 0, Png = 1 };
enum class HSMediaType : unsigned { Picture = 0, Video = 1, All = 2 };

// Where a tablet's popover points: a rectangle in the web view's parent and an arrow
// direction (1 up, 2 down, 4 left, 8 right, 15 any).
struct HSPopoverPlacement {
    int x = 0, y = 32, width = 320, height = 480, arrowDir = 15;
};

class HSPictureOptions {
  public:
    double quality = 50;
    HSDestinationType destinationType = HSDestinationType::FileUri;
    HSPictureSourceType sourceType = HSPictureSourceType::Camera;
    double targetWidth = 0;
    double targetHeight = 0;
    HSEncodingType encodingType = HSEncodingType::Jpeg;
    HSMediaType mediaType = HSMediaType::Picture;
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    platform::Json popoverOptions;  // null when none
    unsigned cameraDirection = 0;   // 0 rear, 1 front
    bool popoverSupported = false;
    bool usesGeolocation = false;
    bool cropToSize = false;

    static HSPictureOptions createFromTakePictureArguments(const HSInvokedUrlCommand& command);

    bool hasTargetSize() const { return targetWidth > 0 && targetHeight > 0; }

    // The placement from popover options: missing keys take their defaults, values are
    // read as integers, an arrow direction other than 1, 2, 4, 8 or 15 becomes 15.
    static HSPopoverPlacement popoverPlacement(const platform::Json& options);
    static int integerValueForKey(const platform::Json& dict, const char* key, int defaultValue);
};
