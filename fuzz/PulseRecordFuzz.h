// Shared body of the record fuzz targets: read a record from arbitrary bytes with the
// binary protocol. Bad input may only raise the protocol's own exceptions. A record that
// reads must describe and encode itself, and write bytes that read back and write
// again to the very same bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

#include "analytics/report/PTException.h"
#include "analytics/report/PTSerialization.h"

template <class Record>
int fuzzRecord(const std::uint8_t* data, std::size_t size) {
    Record record;
    try {
        PTSerialization::readRecord(record, std::span(data, size));
    } catch (const PTException&) {
        return 0;
    }
    (void)record.description();
    platform::Json coder = platform::Json::object();
    record.encodeWithCoder(coder);
    try {
        record.validate();
    } catch (const PTException&) {
    }
    const auto written = PTSerialization::bytesOfRecord(record);
    Record again;
    PTSerialization::readRecord(again, written);  // must not throw
    if (PTSerialization::bytesOfRecord(again) != written) std::abort();
    return 0;
}
