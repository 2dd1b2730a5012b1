// The small text and digest helpers the analytics library's records and reports share.
//
// Class operations only; pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Json.h"

class PAUtil {
  public:
    // Now in the local time zone: "yyyy-MM-dd" and "HH:mm:ss".
    static std::string dateString();
    static std::string timeString();

    // Uppercase hexadecimal MD5 of the text's UTF-8 bytes up to its first zero byte.
    static std::string md5(std::string_view text);
    static platform::Bytes md5DataWithData(std::span<const std::uint8_t> data);
    static platform::Bytes md5BytesWithString(std::string_view text);
    static std::string bytesToHexString(std::span<const std::uint8_t> bytes, std::size_t length);
    // Percent-encodes everything but unreserved URL characters (URL::percentEscape).
    static std::string urlEncode(std::string_view text);
    // A fresh random UUID, uppercase, in the usual 8-4-4-4-12 form.
    static std::string uuidString();

    // True for nothing, or text that is empty after trimming white space and line ends.
    static bool isEmptyString(const std::optional<std::string>& text);
    static bool isEmptyString(const std::string& text);
    // The longest prefix of whole characters whose UTF-8 form fits in maxBytes.
    static std::string getString(std::string_view text, std::size_t maxBytes);
    // The text with every ill-formed UTF-8 sequence replaced by U+FFFD, so that what the
    // library keeps can always be written out.
    static std::string validUTF8(std::string_view text);
    // The same for every key and text value of a dictionary (one level, as attributes are).
    static platform::Json validUTF8Dictionary(const platform::Json& dictionary);
};
