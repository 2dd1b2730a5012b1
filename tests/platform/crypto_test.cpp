/*
 * Tests Crypto's MD5 and SHA-1 digests, its hex rendering, and AES-128-CBC with PKCS#7 padding.
 * The AES calls return an optional-like value that is empty when the key or IV has the wrong
 * length, when the ciphertext is not whole blocks, or when the padding fails to check on
 * decryption.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

using platform::Bytes;
using platform::Crypto;

namespace {

// Reads pairs of hex digits into bytes; a trailing odd digit is dropped by the i + 1 bound, and a
// non-hex pair makes stoi throw.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace

TEST(Crypto, DigestsMatchTheirReferenceValues) {
    // The second argument of hex selects uppercase digits.
    EXPECT_EQ(Crypto::hex(Crypto::md5(""), false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::hex(Crypto::md5("abc"), true), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Crypto::hex(Crypto::sha1("abc"), false), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Crypto, AesCbcMatchesTheStandardVectorAndPadsWithPkcs7) {
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    auto sealed = Crypto::aes128CbcEncrypt(plain, key, iv);
    ASSERT_TRUE(sealed);
    // Only the first ciphertext block is compared with the expected vector, since the second block
    // holds nothing but encrypted padding.
    ASSERT_EQ(sealed->size(), 32u);  // a whole block of padding follows a full block
    EXPECT_EQ(Crypto::hex(std::span(*sealed).first(16), false), "7649abac8119b246cee98e9b12e9197d");
    EXPECT_EQ(Crypto::aes128CbcDecrypt(*sealed, key, iv), plain);

    // Padding always adds between 1 and 16 bytes: n = 0 gives 16, 15 gives 16, 17 gives 32, and
    // 1000 gives (62 + 1) * 16 = 1008.
    for (std::size_t n : {0u, 1u, 15u, 17u, 1000u}) {
        Bytes data(n, 0x5a);
        auto out = Crypto::aes128CbcEncrypt(data, key, iv);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), (n / 16 + 1) * 16);
        EXPECT_EQ(Crypto::aes128CbcDecrypt(*out, key, iv), data);
    }
}

TEST(Crypto, AesRefusesBadKeysAndDamagedCiphertext) {
    const Bytes key(16, 1), iv(16, 2);
    // A 15-byte key and a 17-byte IV are each refused outright.
    EXPECT_FALSE(Crypto::aes128CbcEncrypt(Bytes{1, 2}, Bytes(15, 1), iv));
    EXPECT_FALSE(Crypto::aes128CbcEncrypt(Bytes{1, 2}, key, Bytes(17, 0)));
    EXPECT_FALSE(Crypto::aes128CbcDecrypt(Bytes(15, 0), key, iv));  // not whole blocks
    auto sealed = *Crypto::aes128CbcEncrypt(Bytes{1, 2, 3}, key, iv);
    // Changing a byte of the last ciphertext block garbles that whole block after decryption, its
    // pad bytes included.
    sealed.back() ^= 0xff;  // the pad no longer checks out
    EXPECT_FALSE(Crypto::aes128CbcDecrypt(sealed, key, iv));
}
