// Reads arbitrary text with the analytics JSON reader. What reads must write, and the
// written text must read back and write again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analytics/util/PAJsonParser.h"
#include "analytics/util/PAJsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PAJsonParser parser;
    const auto value = parser.fragmentWithString(text);
    if (!value) {
        if (!parser.errorTrace() || parser.errorTrace()->empty()) std::abort();
        return 0;
    }
    PAJsonWriter writer;
    writer.setSortKeys(size % 2 == 0);
    writer.setHumanReadable(size % 3 == 0);
    const auto written = writer.stringWithFragment(*value);
    if (!written) std::abort();
    const auto reread = PAJsonParser().fragmentWithString(*written);
    if (!reread) std::abort();
    if (writer.stringWithFragment(*reread) != written) std::abort();
    (void)PAJsonParser().objectWithString(text);
    return 0;
}
