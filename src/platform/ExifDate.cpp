/*
 * Finds the EXIF date in the first bytes of a JPEG. exifBlock walks the JPEG segments to the APP1
 * segment tagged Exif and returns the TIFF block that follows the tag. Tiff reads that block in
 * its declared byte order. dateTakenText follows IFD0's pointer to the EXIF directory for
 * DateTimeOriginal, falling back to IFD0's DateTime. Offsets inside the block count from the
 * block's start and are checked before each read. millisecondsFromText turns the 19-character text
 * into milliseconds since 1970 in local time.
 */
#include "platform/ExifDate.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kDateTime = 0x0132;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeLong = 4;

// A TIFF block with its byte order; every read is bounds-checked.
class Tiff {
  public:
    explicit Tiff(std::string_view bytes) : b_(bytes) {}

    // Needs "II" (little-endian) or "MM" (big-endian) followed by 42; under 8 bytes fails, since
    // the IFD0 offset sits at 4.
    bool readHeader() {
        if (b_.size() < 8) return false;
        if (b_.substr(0, 2) == "II") {
            little_ = true;
        } else if (b_.substr(0, 2) == "MM") {
            little_ = false;
        } else {
            return false;
        }
        return u16(2).value_or(0) == 42;
    }

    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Written as size - at < 2 so that a huge offset cannot overflow at + 2.
        if (at > b_.size() || b_.size() - at < 2) return std::nullopt;
        const auto a = static_cast<unsigned char>(b_[at]);
        const auto b = static_cast<unsigned char>(b_[at + 1]);
        // Example: bytes 2A 00 read as 42 in II order and as 10752 in MM order.
        return static_cast<std::uint16_t>(little_ ? (b << 8 | a) : (a << 8 | b));
    }

    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at > b_.size() || b_.size() - at < 4) return std::nullopt;
        // Built from two u16 halves; in II order the high half sits at at + 2.
        const auto hi = u16(little_ ? at + 2 : at);
        const auto lo = u16(little_ ? at : at + 2);
        if (!hi || !lo) return std::nullopt;
        return static_cast<std::uint32_t>(*hi) << 16 | *lo;
    }

    // The entry of a tag in the directory at `ifd`: its type, count and value offset field.
    struct Entry {
        std::uint16_t type;
        std::uint32_t count;
        std::size_t valueAt;  // where the value (or the offset to it) sits
    };
    std::optional<Entry> find(std::size_t ifd, std::uint16_t tag) const {
        const auto count = u16(ifd);
        if (!count) return std::nullopt;
        for (std::uint16_t i = 0; i < *count; ++i) {
            // Entries are 12 bytes each after the 2-byte count: tag, type, count, then 4 bytes of
            // value or offset at +8. Entry 1 of an IFD at 8 starts at 22.
            const std::size_t at = ifd + 2 + 12u * i;
            const auto t = u16(at);
            const auto type = u16(at + 2);
            const auto n = u32(at + 4);
            // An entry running past the block ends the search with nothing.
            if (!t || !type || !n) return std::nullopt;
            if (*t == tag) return Entry{*type, *n, at + 8};
        }
        return std::nullopt;
    }

    std::optional<std::string> ascii(std::size_t ifd, std::uint16_t tag) const {
        const auto entry = find(ifd, tag);
        // Only ASCII entries of at least 19 characters qualify, and just the 19 of "YYYY:MM:DD
        // HH:MM:SS" are returned.
        if (!entry || entry->type != kTypeAscii || entry->count < 19) return std::nullopt;
        std::size_t at = entry->valueAt;
        // Values over 4 bytes are stored elsewhere at an offset held in the entry; since count is
        // at least 19 here, the text is always read through that offset.
        if (entry->count > 4) {
            const auto offset = u32(entry->valueAt);
            if (!offset) return std::nullopt;
            at = *offset;
        }
        if (at > b_.size() || b_.size() - at < 19) return std::nullopt;
        return std::string(b_.substr(at, 19));
    }

    std::string_view bytes() const { return b_; }

  private:
    std::string_view b_;
    bool little_ = true;
};

// The TIFF block of the JPEG's APP1 "Exif" segment.
std::optional<std::string_view> exifBlock(std::string_view jpeg) {
    // A JPEG must open with the FF D8 start marker.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
        static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data: no EXIF
        // The big-endian length counts its own two bytes but not the marker: a segment at 2 with
        // length 16 gives start 6 and end 20.
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (length < 2) return std::nullopt;
        const std::size_t start = at + 4;
        const std::size_t end = at + 2 + length;
        // A length of at least 8 covers the two length bytes and the 6-byte tag. A segment running
        // past the buffer is not returned; its end becomes the next position, which stops the
        // loop.
        if (marker == 0xE1 && end <= jpeg.size() && length >= 8 &&
            jpeg.substr(start, 6) == std::string_view("Exif\0\0", 6)) {
            return jpeg.substr(start + 6, end - start - 6);
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ExifDate::dateTakenText(std::string_view jpegStart) {
    const auto block = exifBlock(jpegStart);
    if (!block) return std::nullopt;
    Tiff tiff(*block);
    if (!tiff.readHeader()) return std::nullopt;
    const auto ifd0 = tiff.u32(4);
    if (!ifd0) return std::nullopt;
    // Falls back to IFD0's DateTime when the pointer is missing or not LONG, or when the EXIF
    // directory has no readable DateTimeOriginal.
    if (const auto pointer = tiff.find(*ifd0, kExifIfdPointer);
        pointer && pointer->type == kTypeLong) {
        if (const auto exifIfd = tiff.u32(pointer->valueAt)) {
            if (auto text = tiff.ascii(*exifIfd, kDateTimeOriginal)) return text;
        }
    }
    return tiff.ascii(*ifd0, kDateTime);
}

std::optional<double> ExifDate::millisecondsFromText(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // A result of 6 means nothing followed the seconds; a trailing character makes it 7, which
    // rejects the text.
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                    &second, &tail) != 6) {
        return std::nullopt;
    }
    GTimeZone* zone = g_time_zone_new_local();
    // The fields are read as local wall time, and GLib returns null when a field is out of range.
    GDateTime* date = g_date_time_new(zone, year, month, day, hour, minute, second);
    g_time_zone_unref(zone);
    if (!date) return std::nullopt;  // out of range fields ("0000:00:00 00:00:00")
    // Whole seconds times 1000, so the result is always a multiple of 1000.
    const double ms = static_cast<double>(g_date_time_to_unix(date)) * 1000.0;
    g_date_time_unref(date);
    return ms;
}

}  // namespace platform
