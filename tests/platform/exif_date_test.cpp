#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ExifDate.h"

using platform::ExifDate;

namespace {

void put16(std::string& s, std::size_t at, unsigned v, bool little) {
    s[at] = static_cast<char>(little ? v & 0xFF : v >> 8);
    s[at + 1] = static_cast<char>(little ? v >> 8 : v & 0xFF);
}
void put32(std::string& s, std::size_t at, unsigned v, bool little) {
    put16(s, at + (little ? 0 : 2), v & 0xFFFF, little);
    put16(s, at + (little ? 2 : 0), v >> 16, little);
}

// A TIFF block: IFD0 with DateTime (and a pointer to an EXIF IFD with DateTimeOriginal).
std::string tiff(bool little, const char* dateTime, const char* original) {
    std::string t(100, '\0');
    t[0] = t[1] = little ? 'I' : 'M';
    put16(t, 2, 42, little);
    put32(t, 4, 8, little);  // IFD0 at 8
    put16(t, 8, 2, little);  // two entries
    put16(t, 10, 0x0132, little);
    put16(t, 12, 2, little);
    put32(t, 14, 20, little);
    put32(t, 18, 60, little);  // DateTime text at 60
    put16(t, 22, 0x8769, little);
    put16(t, 24, 4, little);
    put32(t, 26, 1, little);
    put32(t, 30, original ? 38 : 0, little);  // EXIF IFD at 38
    put16(t, 38, 1, little);
    put16(t, 40, 0x9003, little);
    put16(t, 42, 2, little);
    put32(t, 44, 20, little);
    put32(t, 48, 80, little);  // DateTimeOriginal text at 80
    t.replace(60, 19, dateTime);
    if (original) t.replace(80, 19, original);
    return t;
}

std::string jpeg(const std::string& tiffBlock) {
    std::string app1 = std::string("Exif\0\0", 6) + tiffBlock;
    const std::size_t length = app1.size() + 2;
    std::string j = "\xFF\xD8";
    j += "\xFF\xE0";  // an APP0 segment first, as cameras write
    j += std::string("\x00\x04\x00\x00", 4);
    j += "\xFF\xE1";
    j += static_cast<char>(length >> 8);
    j += static_cast<char>(length & 0xFF);
    j += app1;
    j += "\xFF\xDA";
    return j;
}

TEST(ExifDate, ReadsTheDateTakenInEitherByteOrder) {
    for (bool little : {true, false}) {
        const auto text = ExifDate::dateTakenText(
            jpeg(tiff(little, "2020:01:01 00:00:00", "2019:07:04 12:30:45")));
        EXPECT_EQ(text, "2019:07:04 12:30:45");
    }
    // Without DateTimeOriginal the file's DateTime serves.
    EXPECT_EQ(ExifDate::dateTakenText(jpeg(tiff(true, "2020:01:02 03:04:05", nullptr))),
              "2020:01:02 03:04:05");
}

TEST(ExifDate, MalformedOrTruncatedBytesGiveNothing) {
    const std::string good = jpeg(tiff(true, "2020:01:01 00:00:00", "2019:07:04 12:30:45"));
    // Every prefix of a good file, and a few damaged ones: never a read past the end.
    for (std::size_t n = 0; n < good.size(); ++n) ExifDate::dateTakenText(good.substr(0, n));
    // The block starts at byte 18; an offset pointing far beyond it is passed over.
    std::string badOffset = good;
    put32(badOffset, 18 + 48, 0xFFFFFFF0u, true);
    EXPECT_EQ(ExifDate::dateTakenText(badOffset), "2020:01:01 00:00:00");
    put32(badOffset, 18 + 30, 0xFFFFFFF0u, true);
    EXPECT_EQ(ExifDate::dateTakenText(badOffset), "2020:01:01 00:00:00");
    EXPECT_FALSE(ExifDate::dateTakenText("not a jpeg"));
    EXPECT_FALSE(ExifDate::dateTakenText(std::string("\xFF\xD8\xFF\xE1\x00\x01", 6)));
}

TEST(ExifDate, TextBecomesMillisecondsOfLocalTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(ExifDate::millisecondsFromText("2019:07:04 12:30:45"), 1562243445000.0);
    EXPECT_FALSE(ExifDate::millisecondsFromText("0000:00:00 00:00:00"));
    EXPECT_FALSE(ExifDate::millisecondsFromText("2019-07-04"));
}

}  // namespace
