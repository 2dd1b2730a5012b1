/*
 * Reads EXIF from image files or buffers into ImageMetadata and writes EXIF, with an orientation
 * and an optional GPS fix, back into JPEG bytes through exiv2. Every entry point first runs the
 * one-time exiv2 setup. Reading keeps only short textual tags from the Image, Photo and GPSInfo
 * groups and takes the orientation out on its own. Writing builds a fresh EXIF block from the
 * given JSON, the GPS fields and the orientation, then returns the rewritten bytes. exiv2
 * exceptions are caught: readers return empty metadata, the writer returns nothing with the
 * message.
 */
#include "platform/media/ImageMetadata.h"

#include <cmath>
#include <ctime>
// exiv2 0.27 hands images out in std::auto_ptr; its uses here are local and short.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <mutex>

#include "platform/Format.h"

namespace platform {
namespace {

void initialiseExiv2() {
    static std::once_flag once;
    // call_once runs the process-wide setup once even when first callers race; the mute level
    // silences exiv2's own log output.
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

ImageMetadata metadataOf(Exiv2::Image& image) {
    ImageMetadata metadata;
    image.readMetadata();
    const Exiv2::ExifData& data = image.exifData();
    for (const auto& datum : data) {
        const std::string group = datum.groupName();
        // Thumbnails, maker notes and unknown blobs do not travel with a re-encoded picture.
        if (group.rfind("Thumbnail", 0) == 0 || group == "MakerNote" ||
            datum.typeId() == Exiv2::undefined || datum.size() > 4096)
            continue;
        // Only these three groups pass, so entries such as Iop are dropped.
        if (group != "Image" && group != "Photo" && group != "GPSInfo") continue;
        metadata.exif[datum.key()] = datum.toString();
    }
    // Orientation is kept only when it is 1 to 8, and it is always removed from the exif map, so a
    // later write takes it from the orientation field alone.
    const auto it = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != data.end() && it->count() > 0) {
        const long value = it->toLong();
        if (value >= 1 && value <= 8) metadata.orientation = static_cast<ImageOrientation>(value);
    }
    metadata.exif.erase("Exif.Image.Orientation");
    return metadata;
}

std::string rational(double value, int denominator) {
    // Rounds value times denominator to the nearest integer: rational(2.5, 100) gives "250/100".
    return std::to_string(static_cast<long long>(std::llround(value * denominator))) + "/" +
           std::to_string(denominator);
}

// Degrees as degrees, minutes and seconds (to a ten-thousandth of a second).
std::string degreesMinutesSeconds(double value) {
    // 48.8584 gives 48 degrees, then 51.504 minutes, so 51, then 30.24 seconds, written "48/1 51/1
    // 302400/10000". Callers pass the absolute value, and the hemisphere goes in the Ref tag.
    const double degrees = std::floor(value);
    const double minutesAll = (value - degrees) * 60;
    const double minutes = std::floor(minutesAll);
    const double seconds = (minutesAll - minutes) * 60;
    return rational(degrees, 1) + " " + rational(minutes, 1) + " " + rational(seconds, 10000);
}

}  // namespace

ImageMetadata readImageMetadata(const std::filesystem::path& file) {
    initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(file.string());
        // An unrecognised format gives a null image and so empty metadata, as does any exception
        // while reading.
        if (image.get()) return metadataOf(*image);
    } catch (const std::exception&) {
    }
    return {};
}

ImageMetadata readImageMetadata(const Bytes& bytes) {
    initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (image.get()) return metadataOf(*image);
    } catch (const std::exception&) {
    }
    return {};
}

Json gpsFields(const GpsFix& fix) {
    Json gps = Json::object();
    gps["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    // Negative latitude writes S and negative longitude writes W; zero counts as N or E.
    gps["Exif.GPSInfo.GPSLatitudeRef"] = fix.latitude < 0 ? "S" : "N";
    gps["Exif.GPSInfo.GPSLatitude"] =
        degreesMinutesSeconds(std::fabs(static_cast<float>(fix.latitude)));
    gps["Exif.GPSInfo.GPSLongitudeRef"] = fix.longitude < 0 ? "W" : "E";
    gps["Exif.GPSInfo.GPSLongitude"] =
        degreesMinutesSeconds(std::fabs(static_cast<float>(fix.longitude)));
    // Altitude is written only when present and finite; the ref is "1" for negative values, and
    // the magnitude goes in hundredths.
    if (fix.altitude && std::isfinite(*fix.altitude)) {
        gps["Exif.GPSInfo.GPSAltitudeRef"] = *fix.altitude < 0 ? "1" : "0";
        gps["Exif.GPSInfo.GPSAltitude"] = rational(std::fabs(*fix.altitude), 100);
    }
    // The timestamp is split into whole seconds for gmtime_r and a fraction added back to the
    // seconds field: a fix 12.25 s into a minute gives "12250000/1000000".
    const double whole = std::floor(fix.timestamp);
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const double secondsOfMinute = utc.tm_sec + (fix.timestamp - whole);
    gps["Exif.GPSInfo.GPSTimeStamp"] =
        format("%d/1 %d/1 %@", utc.tm_hour, utc.tm_min, rational(secondsOfMinute, 1000000));
    gps["Exif.GPSInfo.GPSDateStamp"] =
        format("%04d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return gps;
}

std::optional<Bytes> writeJpegMetadata(const Bytes& jpeg, const Json& exif,
                                       ImageOrientation orientation,
                                       const std::optional<GpsFix>& gps, std::string* error) {
    initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        // A null image returns nothing without setting error.
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        // A fresh ExifData replaces what the JPEG carried, so only the given exif, GPS fields and
        // orientation are written.
        Exiv2::ExifData data;
        const auto add = [&data](const std::string& key, const Json& value) {
            if (!value.is_string()) return;
            try {
                data[key] = value.get<std::string>();
            } catch (const std::exception&) {
                // A key exiv2 does not know is dropped, not fatal.
            }
        };
        // GPS fields come after the caller's exif and overwrite the same keys; values that are not
        // strings are skipped.
        if (exif.is_object())
            for (const auto& [key, value] : exif.items()) add(key, value);
        if (gps) {
            const Json fields = gpsFields(*gps);
            for (const auto& [key, value] : fields.items()) add(key, value);
        }
        // Set last, so it wins over any orientation given in exif.
        data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
        image->setExifData(data);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // writeMetadata rewrote the in-memory io; reading it from the start returns the whole new
        // file.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        return Bytes(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

}  // namespace platform
