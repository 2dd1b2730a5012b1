/*
 * Encodes and decodes base64 with the standard alphabet. The encoder packs each three bytes into a
 * 24-bit number and emits four six-bit indices, padding the last group with "="; the decoder maps
 * characters through a table built at compile time and skips any it does not know.
 */
#include "bridge/HSBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // Every byte starts at -1, meaning skip; only the 64 alphabet characters get their index.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string hs_base64EncodedString(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // E.g. "Man" is 0x4D 0x61 0x6E, so n is 0x4D616E, the indices are 19, 22, 5 and 46, and
        // the text is "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One leftover byte fills two characters and two "=": "M" gives "TQ==".
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

platform::Bytes hs_dataFromBase64String(std::string_view text) {
    platform::Bytes out;
    out.reserve((text.size() + 3) / 4 * 3);
    std::uint8_t group[4];
    int count = 0;
    for (const char ch : text) {
        const std::int8_t v = kDecode[static_cast<unsigned char>(ch)];
        if (v < 0) continue;
        group[count++] = static_cast<std::uint8_t>(v);
        if (count == 4) {
            out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
            out.push_back(static_cast<std::uint8_t>(group[2] << 6 | group[3]));
            count = 0;
        }
    }
    // Two leftover characters carry one byte and three carry two; a single leftover one is
    // dropped.
    if (count >= 2) out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
    if (count == 3) out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
    return out;
}
