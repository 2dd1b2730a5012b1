#include "CollectorEnvelope.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <optional>

#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTException.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "platform/Crypto.h"
#include "platform/Format.h"

namespace {

using platform::Bytes;
using platform::Crypto;

// The fixed initialisation vector of encrypted entities.
constexpr std::array<std::uint8_t, 16> kIv = {0x5E, 0x21, 0x0C, 0x93, 0x47, 0xB8, 0x6A, 0x1D,
                                              0xF2, 0x08, 0x35, 0xC4, 0x7B, 0x90, 0x2E, 0x61};

bool isLowerHex(const std::string& text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Bytes fromHex(const std::string& text) {
    Bytes out(text.size() / 2);
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
    return out;
}

// Reads one record that must fill the bytes exactly; the reason on failure.
template <class Record>
std::optional<std::string> readRecord(std::span<const std::uint8_t> bytes, Record& record) {
    try {
        auto buffer = std::make_shared<PTMemoryBuffer>(bytes);
        PTBinaryProtocol protocol(buffer);
        record.read(protocol);
        if (const auto left = buffer->remainingBytes(); left && *left > 0) {
            return platform::format("%zu bytes after the end of the record", *left);
        }
        record.validate();
    } catch (const PTException& e) {
        return e.reason();
    }
    return std::nullopt;
}

std::optional<std::string> checkFields(const PTEnvelope& envelope) {
    if (envelope.version() != "V1.0") return "unknown envelope version";
    if (envelope.address()->empty()) return "empty address";
    if (!isLowerHex(*envelope.signature(), 64)) return "signature is not 64 lowercase hex digits";
    if (!isLowerHex(*envelope.guid(), 64)) return "guid is not 64 lowercase hex digits";
    if (!isLowerHex(*envelope.checksum(), 32)) return "checksum is not 32 lowercase hex digits";
    if (envelope.codexIsSet() && envelope.codex() != 0 && envelope.codex() != 1) {
        return "unknown codex";
    }
    if (envelope.length() <= 0 || envelope.length() >= CollectorEnvelope::kMaxEntryBytes) {
        return "length out of range";
    }
    const auto& entity = *envelope.entity();
    if (entity.empty()) return "empty entity";
    if (entity.size() >= CollectorEnvelope::kMaxEntityBytes) return "entity too large";

    const std::string summed =
        platform::format("%s%d%d%d%s", envelope.signature()->c_str(), envelope.serial_num(),
                         envelope.ts_secs(), envelope.length(), envelope.guid()->c_str());
    if (Crypto::hex(Crypto::md5(summed), false) != *envelope.checksum()) {
        return "checksum does not match";
    }

    // The guid is the entity's digest interleaved with the device's, with bytes 0, 1, 30
    // and 31 taken from the signature, all XORed with the build time's bytes. Undoing the
    // XOR shows the signature's bytes and fourteen of the entity digest's sixteen.
    Bytes guid = fromHex(*envelope.guid());
    const Bytes signature = fromHex(*envelope.signature());
    const auto ts = static_cast<std::uint32_t>(envelope.ts_secs());
    for (std::size_t i = 0; i < guid.size(); ++i) guid[i] ^= (ts >> (8 * (i % 4))) & 0xFF;
    for (std::size_t i : {0, 1, 30, 31}) {
        if (guid[i] != signature[i]) return "guid was not made with this signature";
    }
    const auto digest = Crypto::md5(entity);
    for (std::size_t k = 1; k <= 14; ++k) {
        if (guid[2 * k] != digest[k]) return "guid does not match the entity";
    }
    return std::nullopt;
}

}  // namespace

CollectorEnvelope::Result CollectorEnvelope::open(std::span<const std::uint8_t> body) {
    if (body.empty()) return std::string("empty body");
    Opened opened;
    if (auto failure = readRecord(body, opened.envelope)) return "envelope: " + *failure;
    if (auto failure = checkFields(opened.envelope)) return *failure;

    const PTEnvelope& envelope = opened.envelope;
    std::optional<Bytes> decrypted;
    std::span<const std::uint8_t> entity = *envelope.entity();
    if (envelope.codexIsSet() && envelope.codex() == 1) {
        const Bytes signature = fromHex(*envelope.signature());
        decrypted = Crypto::aes128CbcDecrypt(
            entity, std::span<const std::uint8_t>(signature).subspan(1, 16), kIv);
        if (!decrypted) return std::string("entity does not decrypt with the signature's key");
        entity = *decrypted;
    }

    const auto length = static_cast<std::size_t>(envelope.length());
    auto inflated = inflate(entity, length);
    if (auto* failure = std::get_if<std::string>(&inflated)) return "entity " + *failure;
    if (const auto size = std::get<Bytes>(inflated).size(); size != length) {
        return platform::format("entity inflates to %zu bytes, not its length of %zu", size,
                                length);
    }
    if (auto failure = readRecord(std::get<Bytes>(inflated), opened.entry)) {
        return "log entry: " + *failure;
    }
    return opened;
}

std::variant<platform::Bytes, std::string> CollectorEnvelope::inflate(
    std::span<const std::uint8_t> source, std::size_t limit) {
    // One byte more than allowed shows a stream that runs on, without inflating the rest.
    Bytes out(limit + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::string("cannot be inflated now");
    stream.next_in = const_cast<Bytef*>(source.data());
    stream.avail_in = static_cast<uInt>(source.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = ::inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    const bool trailing = stream.avail_in > 0;
    inflateEnd(&stream);
    if (produced > limit) return platform::format("inflates past %zu bytes", limit);
    if (status != Z_STREAM_END) return std::string("is not a complete zlib stream");
    if (trailing) return std::string("has bytes after its zlib stream");
    out.resize(produced);
    return out;
}
