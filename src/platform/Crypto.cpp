/*
 * Computes MD5 and SHA-1 digests through GLib's checksum API, AES-128-CBC through libcrypto
 * functions looked up at run time, and hex text of bytes. The public Crypto methods are thin
 * wrappers. The text overloads view their characters as bytes, both digests go through one
 * template sized to the algorithm's output, and both AES directions share one cipher routine that
 * differs only in its encrypt flag. The libcrypto function table is resolved on the first cipher
 * call and kept for the process. If that resolution fails, every later AES call returns nothing
 * without trying again.
 */
#include "platform/Crypto.h"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/SharedLibrary.h"

namespace platform {
namespace {

// Views the characters as bytes without copying, so the span is only usable while the text's
// storage lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Digests come from GLib, which every program of ours loads anyway.
template <std::size_t N>
std::array<std::uint8_t, N> digest(GChecksumType type, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out{};
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(type),
                                                                    g_checksum_free);
    // Feeds the data in pieces of 2^30 bytes so each length fits gssize: a 3 GiB input goes in as
    // three pieces, and empty input skips the loop and yields the digest of nothing.
    constexpr std::size_t kPiece = std::size_t{1} << 30;  // g_checksum_update takes gssize
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, data.size() - at);
        g_checksum_update(checksum.get(), data.data() + at, static_cast<gssize>(n));
    }
    // length gives GLib the room in out; the callers pair N with the algorithm's size (16 for MD5,
    // 20 for SHA-1).
    gsize length = N;
    g_checksum_get_digest(checksum.get(), out.data(), &length);
    return out;
}

// The cipher is libcrypto's, loaded when the first report is encrypted or decrypted
// rather than with the program: few runs ever need it. Empty when it cannot be loaded.
struct CipherApi {
    decltype(&::EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&::EVP_CipherInit_ex) init = nullptr;
    decltype(&::EVP_CipherUpdate) update = nullptr;
    decltype(&::EVP_CipherFinal_ex) final = nullptr;
    decltype(&::EVP_aes_128_cbc) aes128cbc = nullptr;
    bool loaded = false;
};

const CipherApi& cipherApi() {
    // Static-local initialisation runs this lambda once, even with concurrent first callers; the
    // library object is static too, so the resolved pointers stay valid for the process.
    static const CipherApi api = [] {
        CipherApi api;
        static SharedLibrary library("libcrypto.so.3");
        // The && chain stops at the first failure, so loaded is true only when the library opened
        // and all six symbols were found.
        api.loaded = library.loaded() && library.take(api.ctxNew, "EVP_CIPHER_CTX_new") &&
                     library.take(api.ctxFree, "EVP_CIPHER_CTX_free") &&
                     library.take(api.init, "EVP_CipherInit_ex") &&
                     library.take(api.update, "EVP_CipherUpdate") &&
                     library.take(api.final, "EVP_CipherFinal_ex") &&
                     library.take(api.aes128cbc, "EVP_aes_128_cbc");
        return api;
    }();
    return api;
}

std::optional<Bytes> cipher(bool encrypt, std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    if (key.size() != 16 || iv.size() != 16) return std::nullopt;
    // Keeps the length passed to update as an int, and written plus tail within int, with 32 bytes
    // left for padding.
    if (data.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;
    const CipherApi& api = cipherApi();
    if (!api.loaded) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(api.ctxFree)> ctx(api.ctxNew(), api.ctxFree);
    if (!ctx) return std::nullopt;
    if (api.init(ctx.get(), api.aes128cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) !=
        1) {
        return std::nullopt;
    }
    // Room for input plus one block: padding adds 1 to 16 bytes when encrypting (32 bytes in gives
    // 48 out), and decrypting never yields more than its input.
    Bytes out(data.size() + 16);
    int written = 0;
    int tail = 0;
    // Final emits the padded last block when encrypting, or checks and strips the PKCS#7 padding
    // when decrypting; a bad pad fails here and gives nothing.
    if (api.update(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) !=
            1 ||
        api.final(ctx.get(), out.data() + written, &tail) != 1) {
        return std::nullopt;
    }
    // Shrinks to the bytes actually produced, e.g. 48 after encrypting 32 bytes, or the input
    // length minus the pad after decrypting.
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

Crypto::MD5Digest Crypto::md5(std::span<const std::uint8_t> data) {
    return digest<16>(G_CHECKSUM_MD5, data);
}

Crypto::MD5Digest Crypto::md5(std::string_view text) {
    return md5(bytesOf(text));
}

Crypto::SHA1Digest Crypto::sha1(std::span<const std::uint8_t> data) {
    return digest<20>(G_CHECKSUM_SHA1, data);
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
        // High nibble first, so 0x3A gives "3a", or "3A" when uppercase.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace platform
