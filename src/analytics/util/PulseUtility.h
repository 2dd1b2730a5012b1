// Encryption of report bodies: AES-128-CBC with PKCS#7 padding and a caller's 16-byte key.
// Pure function; any thread (keep large bodies off the main thread).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Json.h"

class PulseUtility {
  public:
    // The report body's fixed initialisation vector, which the envelope's writer and
    // reader use too (PAEnvelopeCodec).
    static constexpr std::array<std::uint8_t, 16> kReportIV = {0x5E, 0x21, 0x0C, 0x93, 0x47, 0xB8,
                                                               0x6A, 0x1D, 0xF2, 0x08, 0x35, 0xC4,
                                                               0x7B, 0x90, 0x2E, 0x61};
    static std::span<const std::uint8_t, 16> reportIV() { return kReportIV; }
    // Nothing on a key of another length or a cipher failure.
    static std::optional<platform::Bytes> AES128EncryptData(std::span<const std::uint8_t> data,
                                                            std::span<const std::uint8_t> key);
};
