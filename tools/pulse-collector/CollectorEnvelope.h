// Opening an uploaded envelope for the collector: the library's own envelope reader does
// the checks (lengths, hex layouts, checksum, the guid against signature and entity), the
// decryption, the bounded inflation and the decoding; this gives the collector the record
// pair it stores, or the reason it sends back.
//
// A pure function: any thread, no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTUALogEntry.h"

class CollectorEnvelope {
  public:
    struct Opened {
        PTEnvelope envelope;
        PTUALogEntry entry;
    };
    // The opened envelope, or the reason it was refused ("checksum-mismatch: ...").
    using Result = std::variant<Opened, std::string>;

    static Result open(std::span<const std::uint8_t> body);
};
