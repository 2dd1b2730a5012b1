// Reads a PTIdTracking from arbitrary bytes.
#include "PulseRecordFuzz.h"
#include "analytics/report/PTIdTracking.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzRecord<PTIdTracking>(data, size);
}
