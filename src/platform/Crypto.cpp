#include "platform/Crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    return out;
}

std::optional<Bytes> cipher(bool encrypt, std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    if (key.size() != 16 || iv.size() != 16) return std::nullopt;
    if (data.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(),
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    Bytes out(data.size() + 16);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

Crypto::MD5Digest Crypto::md5(std::span<const std::uint8_t> data) {
    return digest<16>(EVP_md5(), data);
}

Crypto::MD5Digest Crypto::md5(std::string_view text) {
    return md5(bytesOf(text));
}

Crypto::SHA1Digest Crypto::sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data);
}

Crypto::SHA1Digest Crypto::sha1(std::string_view text) {
    return sha1(bytesOf(text));
}

std::optional<Bytes> Crypto::aes128CbcEncrypt(std::span<const std::uint8_t> data,
                                              std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> iv) {
    return cipher(true, data, key, iv);
}

std::optional<Bytes> Crypto::aes128CbcDecrypt(std::span<const std::uint8_t> data,
                                              std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> iv) {
    return cipher(false, data, key, iv);
}

std::string Crypto::hex(std::span<const std::uint8_t> bytes, bool uppercase) {
    const char* digits = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace platform
