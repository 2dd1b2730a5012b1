#include "analytics/util/PulseUtility.h"

#include "platform/Crypto.h"

std::span<const std::uint8_t, 16> PulseUtility::reportIV() {
    static const std::uint8_t iv[16] = {0x5E, 0x21, 0x0C, 0x93, 0x47, 0xB8, 0x6A, 0x1D,
                                        0xF2, 0x08, 0x35, 0xC4, 0x7B, 0x90, 0x2E, 0x61};
    return std::span<const std::uint8_t, 16>(iv);
}

std::optional<platform::Bytes> PulseUtility::AES128EncryptData(std::span<const std::uint8_t> data,
                                                               std::span<const std::uint8_t> key) {
    return platform::Crypto::aes128CbcEncrypt(data, key, reportIV());
}
