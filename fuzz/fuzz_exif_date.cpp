// The EXIF reader on arbitrary bytes, as the photo library meets them at the start of a
// picture file: whatever it finds must be a 19-character date text, and reading it as a
// date must not fail badly either.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ExifDate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto text = platform::ExifDate::dateTakenText(bytes)) {
        if (text->size() != 19) std::abort();
        platform::ExifDate::millisecondsFromText(*text);
    }
    return 0;
}
