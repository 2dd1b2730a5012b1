/*
 * Encrypts a report body with the class's fixed report IV, so only the key varies between calls.
 */
#include "analytics/util/PulseUtility.h"

#include "platform/Crypto.h"

std::optional<platform::Bytes> PulseUtility::AES128EncryptData(std::span<const std::uint8_t> data,
                                                               std::span<const std::uint8_t> key) {
    return platform::Crypto::aes128CbcEncrypt(data, key, reportIV());
}
