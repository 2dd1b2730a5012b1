// Reads a PTImprint from arbitrary bytes.
#include "PulseRecordFuzz.h"
#include "analytics/report/PTImprint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzRecord<PTImprint>(data, size);
}
