// Envelopes made the way the analytics library makes them (serialised log entry, zlib,
// optional AES-128-CBC with the signature's key, guid and checksum), from a given entry
// and fixed identity, so the collector's tests and benchmark need no app state. Also a
// sample entry with sessions, pages, events and an error. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTUALogEntry.h"
#include "platform/Json.h"

struct TestEnvelopeIdentity {
    std::string appKey = "test-app-key";
    std::string vendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    std::string sharedUdid = "a3c1f2d4-0000-4000-8000-123456789abc";
    // 32 bytes: the signature of an earlier envelope of this identity (the reader checks
    // that both carry the same identity); none makes a fresh installation's signature.
    std::optional<platform::Bytes> signature;
    std::int32_t serialNum = 1;
    std::int32_t tsSecs = 1765620000;
    bool encrypt = false;
    // Encrypts with these 16 bytes instead of the signature's (a wrongly encrypted body).
    std::optional<platform::Bytes> cipherKey;
};

class TestEnvelope {
  public:
    static PTEnvelope make(const PTUALogEntry& entry, const TestEnvelopeIdentity& identity);
    // Any bytes as the entity's content, with any declared length; fields made as above.
    static PTEnvelope wrap(const platform::Bytes& content, std::int32_t length,
                           const TestEnvelopeIdentity& identity);
    static platform::Bytes bytes(const PTEnvelope& envelope);
    static platform::Bytes serialise(const PTUALogEntry& entry);
    // The checksum the envelope's other fields call for.
    static std::string checksum(const PTEnvelope& envelope);

    // One session per `sessions` (ids "s0", "s1", ...) with two pages, `eventsPerSession`
    // events each with a label, and a position and one error in the first session.
    static PTUALogEntry sampleEntry(int sessions, int eventsPerSession,
                                    const std::string& appKey = "test-app-key");
};
