/*
 * Parses one HTTP Range header against a body size into a ByteRange, and formats the matching
 * Content-Range value. Any header the parser does not accept gives the Whole range, not an error.
 * Only a start at or past the end of the body, a zero suffix, or a suffix on an empty body gives
 * Unsatisfiable.
 */
#include "platform/ByteRange.h"

#include <cctype>
#include <charconv>

namespace platform {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Digits only: no sign, no blanks, no overflow.
std::optional<std::uint64_t> number(std::string_view s) {
    // from_chars for an unsigned type accepts neither "+" nor "-", and a value that does not fit
    // 64 bits reports an error, so both give nothing.
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

ByteRange ByteRange::fromHeader(const std::optional<std::string>& header, std::uint64_t size) {
    const ByteRange whole{Kind::Whole, 0, size};
    if (!header) return whole;
    std::string_view text = trimmed(*header);
    constexpr std::string_view kUnit = "bytes=";
    // The "bytes=" prefix is compared case-insensitively, so "Bytes=" is accepted.
    if (text.size() < kUnit.size()) return whole;
    for (std::size_t i = 0; i < kUnit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kUnit[i]) return whole;
    }
    text = trimmed(text.substr(kUnit.size()));
    // A comma means several ranges, and the whole header is ignored.
    if (text.find(',') != std::string_view::npos) return whole;
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto firstText = trimmed(text.substr(0, dash));
    const auto lastText = trimmed(text.substr(dash + 1));

    // A suffix range. With size 1000, "bytes=-200" gives first 800 and length 200, and
    // "bytes=-5000" is clamped to first 0 and length 1000.
    if (firstText.empty()) {  // the last n bytes
        const auto n = number(lastText);
        if (!n) return whole;
        // "bytes=-0" on any body, or any suffix on an empty body, cannot be served.
        if (*n == 0 || size == 0) return {Kind::Unsatisfiable, 0, 0};
        const std::uint64_t length = *n < size ? *n : size;
        return {Kind::Partial, size - length, length};
    }
    const auto first = number(firstText);
    if (!first) return whole;
    // An open end such as "bytes=500-" defaults to the final byte. An empty body gives 0 here, but
    // the check below rejects it.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = number(lastText);
        // An end before the start makes the header ignored, not unsatisfiable.
        if (!given || *given < *first) return whole;
        // The end is clamped to the body: with size 1000, "bytes=500-9999" gives first 500 and
        // length 500.
        if (*given < last) last = *given;
    }
    // A start at or past the end, for example "bytes=1000-" on 1000 bytes, is unsatisfiable. This
    // check comes before the length is computed, so last - first + 1 never underflows.
    if (*first >= size) return {Kind::Unsatisfiable, 0, 0};
    return {Kind::Partial, *first, last - *first + 1};
}

std::string ByteRange::contentRange(std::uint64_t size) const {
    if (kind == Kind::Partial) {
        // The last byte is first + length - 1: first 500 and length 500 on 1000 bytes give "bytes
        // 500-999/1000".
        return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
               std::to_string(size);
    }
    // Every kind other than Partial gets this form, including Whole.
    return "bytes */" + std::to_string(size);
}

}  // namespace platform
