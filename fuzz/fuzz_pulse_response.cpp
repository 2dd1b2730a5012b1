// Reads a PTResponse from arbitrary bytes.
#include "PulseRecordFuzz.h"
#include "analytics/report/PTResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzRecord<PTResponse>(data, size);
}
