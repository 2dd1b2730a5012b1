// Opening an uploaded envelope: checks its fields (lengths, hex layouts, checksum, and
// that the guid was built from the signature and the entity), decrypts the entity when
// the envelope says it is encrypted, inflates it within its declared length and decodes
// the log entry. Any refusal comes back as a short reason for the client.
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
    // Bounds the library itself keeps to: a log entry under 4 MiB, an entity under
    // 205 KiB. Anything larger was not made by it.
    static constexpr std::int32_t kMaxEntryBytes = 0x400000;
    static constexpr std::size_t kMaxEntityBytes = 205 * 1024;

    struct Opened {
        PTEnvelope envelope;
        PTUALogEntry entry;
    };
    // The opened envelope, or the reason it was refused.
    using Result = std::variant<Opened, std::string>;

    static Result open(std::span<const std::uint8_t> body);

    // Inflates one whole zlib stream of at most `limit` bytes, or says why not ("inflates
    // past N bytes", "is not a complete zlib stream", ...). Never allocates beyond limit.
    static std::variant<platform::Bytes, std::string> inflate(std::span<const std::uint8_t> source,
                                                              std::size_t limit);
};
