/*
 * Text, time and digest helpers over the platform's clock, crypto, URL and UTF-8 functions. The
 * local date and time strings come from a per-thread cache that re-renders only when the second
 * changes; the UTF-8 repair and truncation functions walk the text one sequence at a time.
 */
#include "analytics/util/PAUtil.h"

#include <ctime>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/URL.h"

namespace {

// Records are made in bursts: the local date and time are rendered once a second per
// thread, not once a record.
struct LocalNow {
    std::time_t second = -1;
    std::string date, time;
};

const LocalNow& localNow() {
    // thread_local gives each thread its own cache, so no lock is needed; second starts at -1 so
    // the first call always renders.
    thread_local LocalNow cached;
    const auto now = static_cast<std::time_t>(platform::Clock::now());
    if (now != cached.second) {
        std::tm tm{};
        localtime_r(&now, &tm);
        char buf[32];
        // strftime returns the number of characters written, so assign takes exactly that many
        // from the buffer.
        cached.date.assign(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm));
        cached.time.assign(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &tm));
        cached.second = now;
    }
    return cached;
}

bool isSpaceOrLineEnd(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string PAUtil::dateString() {
    return localNow().date;
}
std::string PAUtil::timeString() {
    return localNow().time;
}

std::string PAUtil::md5(std::string_view text) {
    const std::size_t zero = text.find('\0');
    // Hashing stops at the first zero byte: "ab\0cd" hashes as "ab".
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return platform::Crypto::hex(platform::Crypto::md5(text), true);
}

platform::Bytes PAUtil::md5DataWithData(std::span<const std::uint8_t> data) {
    auto d = platform::Crypto::md5(data);
    return platform::Bytes(d.begin(), d.end());
}

platform::Bytes PAUtil::md5BytesWithString(std::string_view text) {
    auto d = platform::Crypto::md5(text);
    return platform::Bytes(d.begin(), d.end());
}

std::string PAUtil::bytesToHexString(std::span<const std::uint8_t> bytes, std::size_t length) {
    // A length past the end is clamped to the buffer's size.
    return platform::Crypto::hex(bytes.first(std::min(length, bytes.size())), false);
}

std::string PAUtil::urlEncode(std::string_view text) {
    return platform::URL::percentEscape(text);
}

std::string PAUtil::uuidString() {
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        std::uint32_t r = platform::Random::next();
        // Each 32-bit random value fills four bytes, lowest byte first.
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Sets the version nibble to 4 and the variant's top bits to 10, as RFC 4122 random UUIDs
    // require.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    std::string hex = platform::Crypto::hex(b, true);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

bool PAUtil::isEmptyString(const std::optional<std::string>& text) {
    return !text || isEmptyString(*text);
}

bool PAUtil::isEmptyString(const std::string& text) {
    for (unsigned char c : text) {
        if (!isSpaceOrLineEnd(c)) return false;
    }
    return true;
}

std::string PAUtil::getString(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        std::size_t len = c < 0x80 ? 1 : platform::utf8SequenceLength(text.substr(end));
        if (len == 0) len = 1;  // a stray byte counts as one character
        // Stops before a character that would overflow: "aé" with maxBytes 2 keeps "a", since é
        // needs two more bytes.
        if (end + len > maxBytes) break;
        end += len;
    }
    return std::string(text.substr(0, end));
}

std::string PAUtil::validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : platform::utf8SequenceLength(text.substr(i));
        // Each rejected byte becomes one U+FFFD and the walk resumes at the next byte, so "\xC3A"
        // becomes U+FFFD followed by "A".
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

platform::Json PAUtil::validUTF8Dictionary(const platform::Json& dictionary) {
    // A non-object comes back unchanged; nested values are copied without repair.
    if (!dictionary.is_object()) return dictionary;
    platform::Json out = platform::Json::object();
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        const auto& v = it.value();
        // Two keys that repair to the same text collide, and the later one in iteration order
        // overwrites the earlier.
        out[validUTF8(it.key())] =
            v.is_string() ? platform::Json(validUTF8(v.get<std::string>())) : v;
    }
    return out;
}
