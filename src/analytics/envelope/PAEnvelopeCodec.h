// The envelope's byte layout, shared by the writer (PulseEnvelope) and the reader
// (PulseEnvelopeReader): how the guid is built from the entity's and the installation's
// digests, the checksum text, the cipher's key and initialisation vector, and the size
// bounds of a report. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analytics/util/PulseUtility.h"

class PTImprint;

class PAEnvelopeCodec {
  public:
    using Block = std::array<std::uint8_t, 32>;  // guid and signature
    using Digest = std::array<std::uint8_t, 16>;
    using Key = std::array<std::uint8_t, 16>;

    static constexpr const char* kVersion = "V1.0";
    // A serialised log entry is smaller than this, and so is its compressed form.
    static constexpr std::size_t kMaxEntryBytes = 0x400000;
    static constexpr std::size_t kMaxEntityBytes = 205 * 1024;
    // PKCS#7 pads a compressed entity below 209,920 bytes (a multiple of 16) to at most
    // that size.
    static constexpr std::size_t kMaxEncryptedEntityBytes = kMaxEntityBytes;
    static constexpr const Key& kInitialisationVector = PulseUtility::kReportIV;

    // M[2k] = entity[k], M[2k+1] = identity[k].
    static Block merge(const Digest& entityMD5, const Digest& identityMD5);
    // The merged block with bytes 0, 1, 30 and 31 taken from the source (0 without one),
    // then every byte XORed with byte (i mod 4) of the timestamp, little-endian.
    static Block guid(const Block& merged, const Block* source, std::int32_t timestamp);
    // The cipher key: signature bytes 1 to 16.
    static Key keyFromSignature(const Block& signature);
    // Lowercase hex MD5 of "%@%d%d%d%@" over signature, serial, timestamp, length, guid.
    static std::string checksum(std::string_view signatureHex, std::int32_t serial,
                                std::int32_t timestamp, std::int32_t length,
                                std::string_view guidHex);

    // The imprint's checksum: lowercase hex MD5 over its properties (key, value, time
    // and guid, keys in case-insensitive order) and its version.
    static std::string imprintChecksum(const PTImprint& imprint);

    static std::string hex(std::span<const std::uint8_t> bytes);  // lowercase
    // Exactly 2 × N lowercase hexadecimal digits, or nothing.
    template <std::size_t N>
    static std::optional<std::array<std::uint8_t, N>> fromHex(std::string_view text) {
        std::array<std::uint8_t, N> out{};
        if (text.size() != 2 * N) return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) {
            const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        return out;
    }

  private:
    static int digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }
};
