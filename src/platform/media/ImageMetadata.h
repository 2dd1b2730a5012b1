// EXIF metadata of pictures, through exiv2: read the orientation and the EXIF block of
// a file, and write a JPEG's EXIF again with an orientation and a GPS block.
//
// Pure functions, callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/media/Image.h"

namespace platform {

// A position for the GPS block.
struct GpsFix {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;  // metres
    double timestamp = 0;            // seconds since 1970, written as UTC date and time
};

struct ImageMetadata {
    ImageOrientation orientation = ImageOrientation::Up;
    // The EXIF block as exiv2 keys to text values ("Exif.Photo.DateTimeOriginal"...),
    // without thumbnails and maker notes.
    Json exif = Json::object();
};

// The metadata of a picture file; an Up orientation and no EXIF when it has none or
// cannot be read.
ImageMetadata readImageMetadata(const std::filesystem::path& file);
ImageMetadata readImageMetadata(const Bytes& bytes);

// The GPS fields for a fix, as exiv2 keys to text values: references "N"/"S" and
// "E"/"W" with absolute degrees, altitude reference "0" (above sea level) or "1" with
// the absolute altitude, time stamp and date stamp in UTC.
Json gpsFields(const GpsFix& fix);

// A JPEG's bytes with its EXIF replaced by `exif` (keys to text values, as above), the
// orientation tag set and the GPS fields added; nothing when exiv2 refuses.
std::optional<Bytes> writeJpegMetadata(const Bytes& jpeg, const Json& exif,
                                       ImageOrientation orientation,
                                       const std::optional<GpsFix>& gps,
                                       std::string* error = nullptr);

}  // namespace platform
