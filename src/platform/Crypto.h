// Digests and the block cipher the analytics library signs and encrypts its reports
// with: MD5, SHA-1 and AES-128 in CBC mode with PKCS#7 padding, on OpenSSL's libcrypto.
//
// Pure functions, callable from any thread; AES work on large bodies belongs off the
// main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Json.h"

namespace platform {

class Crypto {
  public:
    using MD5Digest = std::array<std::uint8_t, 16>;
    using SHA1Digest = std::array<std::uint8_t, 20>;

    static MD5Digest md5(std::span<const std::uint8_t> data);
    static MD5Digest md5(std::string_view text);
    static SHA1Digest sha1(std::span<const std::uint8_t> data);
    static SHA1Digest sha1(std::string_view text);

    // AES-128-CBC with PKCS#7 padding. Key and initialisation vector are 16 bytes each;
    // anything else, or a cipher failure (a bad pad when decrypting, or no libcrypto to
    // load: it is loaded with the first use), gives nothing.
    static std::optional<Bytes> aes128CbcEncrypt(std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> iv);
    static std::optional<Bytes> aes128CbcDecrypt(std::span<const std::uint8_t> data,
                                                 std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> iv);

    // Bytes as hexadecimal text, two digits a byte.
    static std::string hex(std::span<const std::uint8_t> bytes, bool uppercase);
};

}  // namespace platform
