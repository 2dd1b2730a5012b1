/*
 * Holds the out-of-line helpers behind the field templates. Text is wrapped in double quotes with
 * no escaping, and bytes become lowercase hex inside angle brackets. Collection sizes are checked
 * before they are sent as signed 32-bit counts, and a missing required field becomes a protocol
 * exception.
 */
#include "analytics/report/PTFieldCodec.h"

#include "platform/Format.h"

namespace ptfield {

void describeText(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

void describeBytes(std::string& out, const platform::Bytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '<';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A space goes before every fourth byte after the first, so the bytes 01 02 03 04 05
        // describe as <01020304 05>.
        if (i && i % 4 == 0) out += ' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xf];
    }
    out += '>';
}

void describeDouble(std::string& out, double value) {
    out += platform::format("%f", value);
}

std::int32_t checkedCount(std::size_t size) {
    // A size above 2147483647 cannot be sent as a signed 32-bit count. Callers evaluate this
    // before the list or map header is written, so nothing goes out for an oversized collection.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("Collection too large to write: %zu elements", size));
    }
    return static_cast<std::int32_t>(size);
}

void throwRequiredFieldMissing(std::string_view field) {
    throw PTProtocolException::exceptionWithReason("Required field '" + std::string(field) +
                                                   "' is not set.");
}

}  // namespace ptfield
