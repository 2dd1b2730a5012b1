// Reads one envelope file back: decodes the envelope record, checks its fields' layout,
// its checksum and the guid against the entity and the signature, decrypts the entity
// when the envelope says it is encrypted, inflates it within the length it declares and
// decodes the log entry. Every failure has its own kind and a reason in words, so a
// collection service can answer with it and an inspector can print it.
//
// Pure: one call reads one envelope, on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTUALogEntry.h"
#include "platform/Json.h"

class PulseEnvelopeReader {
  public:
    enum class Failure {
        None,
        Malformed,         // not an envelope record, or bytes after it
        MissingField,      // a required field is not set
        UnknownVersion,    // version other than "V1.0"
        BadField,          // signature, guid or checksum text of the wrong form, no address
        ChecksumMismatch,  // checksum differs from the one the fields give
        GuidMismatch,      // guid does not carry the signature, the entity or the identity
        BadLength,         // declared length outside 1 .. 4 MiB - 1, or entity too large
        UnknownCodex,      // codex other than 0 or 1
        DecryptFailed,     // the cipher refused the entity (wrong key or damaged)
        InflateFailed,     // not a zlib stream, damaged, or past the declared length
        LengthMismatch,    // inflated to another size than the declared length
        EntryMalformed,    // the log entry does not decode
    };

    struct Result {
        Failure failure = Failure::None;
        std::string reason;  // empty when read
        PTEnvelope envelope;
        bool encrypted = false;
        platform::Bytes entryBytes;  // the serialised log entry
        std::optional<PTUALogEntry> entry;

        bool ok() const { return failure == Failure::None; }
    };

    // `key` replaces the cipher key the library derives from the envelope's signature.
    static Result read(std::span<const std::uint8_t> bytes,
                       const std::optional<PAEnvelopeCodec::Key>& key = std::nullopt);

    // A short stable name of a failure ("checksum-mismatch"), for logs and tests.
    static const char* failureName(Failure failure);
};
