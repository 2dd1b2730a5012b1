// Reads a PTEnvelope from arbitrary bytes.
#include "PulseRecordFuzz.h"
#include "analytics/report/PTEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzRecord<PTEnvelope>(data, size);
}
