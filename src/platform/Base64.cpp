/*
 * Encoding goes through GLib, and the GLib-allocated text is copied and then freed. Decoding is a
 * hand-written loop over a 256-entry table built at compile time from the standard alphabet.
 */
#include "platform/Base64.h"

#include <glib.h>

#include <array>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // -1 marks every byte outside the alphabet, which tells the decoder to skip it.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    // Empty input returns an empty string without calling GLib.
    if (bytes.empty()) return {};
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

// Not GLib's decoder: it drops a last group that comes without its padding ("QUJDRA"
// gives three bytes, not four) and reads "=" inside the text as data.
Bytes base64Decode(std::string_view text) {
    Bytes out;
    // Upper bound on the output size. Skipped characters only make the output shorter.
    out.reserve((text.size() + 3) / 4 * 3);
    std::uint8_t group[4];
    int count = 0;
    for (const char ch : text) {
        const std::int8_t v = kDecode[static_cast<unsigned char>(ch)];
        // Skips "=" padding, whitespace and every other non-alphabet byte without ending the
        // group.
        if (v < 0) continue;
        group[count++] = static_cast<std::uint8_t>(v);
        // Four 6-bit values make three bytes. For "QUJD" (16, 20, 9, 3): 16<<2|20>>4 = 65,
        // (20<<4)&255|9>>2 = 66, (9<<6)&255|3 = 67, which gives "ABC".
        if (count == 4) {
            out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
            out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
            out.push_back(static_cast<std::uint8_t>(group[2] << 6 | group[3]));
            count = 0;
        }
    }
    // Leftover values: two give one byte, three give two bytes, one gives none. In "QUJDRA", the
    // final "RA" (17, 0) adds 68, which gives "ABCD".
    if (count >= 2) out.push_back(static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4));
    if (count == 3) out.push_back(static_cast<std::uint8_t>(group[1] << 4 | group[2] >> 2));
    return out;
}

}  // namespace platform
