// Reads a PTUALogEntry from arbitrary bytes.
#include "PulseRecordFuzz.h"
#include "analytics/report/PTUALogEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzRecord<PTUALogEntry>(data, size);
}
