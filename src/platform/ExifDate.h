// The date a picture was taken, read from the EXIF block of a JPEG file's first bytes
// ("DateTimeOriginal", else "DateTime"), so the photo library orders pictures by when
// they were taken rather than when they were copied.
//
// A pure parse of untrusted bytes: every offset is checked, nothing is read beyond the
// buffer, and anything malformed gives nothing. Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ExifDate {
  public:
    // The EXIF text "YYYY:MM:DD HH:MM:SS" of a JPEG's first bytes; nothing without one.
    static std::optional<std::string> dateTakenText(std::string_view jpegStart);
    // Milliseconds since 1970 of such a text read as local time; nothing when malformed.
    static std::optional<double> millisecondsFromText(const std::string& text);
};

}  // namespace platform
