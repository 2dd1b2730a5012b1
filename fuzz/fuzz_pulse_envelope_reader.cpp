// Opens arbitrary bytes as an envelope file, as the collection service does with an
// upload: every input ends in a result (never an exception), a failure has a reason,
// and an opened envelope has its log entry and exactly the length it declared.
#include <cstdlib>

#include "QuietPlatform.h"
#include "analytics/envelope/PulseEnvelopeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = PulseEnvelopeReader::read(std::span(data, size));
    if (result.ok()) {
        if (!result.entry ||
            result.entryBytes.size() != static_cast<std::size_t>(result.envelope.length()))
            std::abort();
    } else if (result.reason.empty()) {
        std::abort();
    }
    return 0;
}
