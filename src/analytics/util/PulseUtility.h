// Encryption of report bodies: AES-128-CBC with PKCS#7 padding and a caller's 16-byte key.
// Pure function; any thread (keep large bodies off the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Json.h"

class PulseUtility {
  public:
    // The report body's fixed initialisation vector.
    static std::span<const std::uint8_t, 16> reportIV();
    // Nothing on a key of another length or a cipher failure.
    static std::optional<platform::Bytes> AES128EncryptData(std::span<const std::uint8_t> data,
                                                            std::span<const std::uint8_t> key);
};
