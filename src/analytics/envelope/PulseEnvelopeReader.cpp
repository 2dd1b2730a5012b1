/*
 * Checks one envelope file step by step, and the first failing step decides the failure kind. The
 * steps are: decode the outer record, check its fields (checkFields), compare the checksum, check
 * the guid (checkGuid), decrypt the entity when needed, inflate it and decode the log entry. Every
 * step before decryption reads only the envelope's own fields. The cipher key comes from the
 * caller or from the signature.
 */
#include "analytics/envelope/PulseEnvelopeReader.h"

#include <memory>

#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTException.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/util/PADeflated.h"
#include "platform/Crypto.h"
#include "platform/Format.h"

namespace {

using Failure = PulseEnvelopeReader::Failure;
using Block = PAEnvelopeCodec::Block;

// Reads one record that must fill the bytes exactly.
template <class Record>
std::optional<std::string> decodeWhole(std::span<const std::uint8_t> bytes, Record& record) {
    // Only PTException is turned into a reason here. A record that reads fully but leaves bytes
    // behind is still rejected.
    try {
        auto buffer = std::make_shared<PTMemoryBuffer>(platform::Bytes(bytes.begin(), bytes.end()));
        PTBinaryProtocol protocol(buffer);
        record.read(protocol);
        if (const auto left = buffer->remainingBytes(); left && *left > 0)
            return platform::format("%zu bytes follow the record", *left);
        // validate runs only after the read succeeds and no bytes are left over, so its exceptions
        // also become the returned reason.
        record.validate();
    } catch (const PTException& e) {
        return e.description();
    }
    return std::nullopt;
}

struct Check {
    Failure failure;
    std::string reason;
};

std::optional<Check> checkFields(const PTEnvelope& e) {
    // Every later check reads these fields through value_or or by dereferencing them, so their
    // presence is established here first.
    if (!e.versionIsSet() || !e.addressIsSet() || !e.signatureIsSet() || !e.serial_numIsSet() ||
        !e.ts_secsIsSet() || !e.lengthIsSet() || !e.entityIsSet() || !e.guidIsSet() ||
        !e.checksumIsSet()) {
        return Check{Failure::MissingField, "a required field is not set"};
    }
    if (e.version().value_or("") != PAEnvelopeCodec::kVersion)
        return Check{Failure::UnknownVersion,
                     platform::format("version \"%@\" is not V1.0", e.version().value_or(""))};
    if (e.address().value_or("").empty())
        return Check{Failure::BadField, "the address (application key) is empty"};
    // fromHex accepts only lowercase digits, so an uppercase signature, guid or checksum fails
    // here as BadField. Passing these three checks lets read dereference fromHex's result without
    // testing it again.
    if (!PAEnvelopeCodec::fromHex<32>(e.signature().value_or("")))
        return Check{Failure::BadField, "the signature is not 64 lowercase hex digits"};
    if (!PAEnvelopeCodec::fromHex<32>(e.guid().value_or("")))
        return Check{Failure::BadField, "the guid is not 64 lowercase hex digits"};
    if (!PAEnvelopeCodec::fromHex<16>(e.checksum().value_or("")))
        return Check{Failure::BadField, "the checksum is not 32 lowercase hex digits"};
    // An unset codex counts as 0, which means not encrypted.
    if (e.codexIsSet() && e.codex() != 0 && e.codex() != 1)
        return Check{Failure::UnknownCodex,
                     platform::format("codex %d is neither 0 nor 1", static_cast<int>(e.codex()))};
    const std::size_t entity = e.entity() ? e.entity()->size() : 0;
    const bool encrypted = e.codexIsSet() && e.codex() == 1;
    // The declared length must lie between 1 and kMaxEntryBytes - 1, that is, 0x3FFFFF.
    if (e.length() <= 0 || static_cast<std::size_t>(e.length()) >= PAEnvelopeCodec::kMaxEntryBytes)
        return Check{Failure::BadLength,
                     platform::format("length %d is outside 1 to %zu", static_cast<int>(e.length()),
                                      PAEnvelopeCodec::kMaxEntryBytes - 1)};
    // An encrypted entity may be 1 byte larger than a plain one. For example, an entity of exactly
    // 209,920 bytes fails as BadLength when plain but passes when the codex is 1, which covers the
    // padding described in the codec.
    const std::size_t maxEntity = encrypted ? PAEnvelopeCodec::kMaxEncryptedEntityBytes
                                            : PAEnvelopeCodec::kMaxEntityBytes - 1;
    if (entity == 0 || entity > maxEntity)
        return Check{
            Failure::BadLength,
            platform::format("the entity has %zu bytes (1 to %zu allowed)", entity, maxEntity)};
    return std::nullopt;
}

// The guid was built from the signature (bytes 0, 1, 30, 31), the entity's MD5 (even
// bytes) and the installation's identity MD5 (odd bytes), all XORed with the timestamp.
// The signature is itself such a guid of the first envelope, built without a source, so
// its own timestamp sits in those four bytes and its odd bytes carry the same identity.
std::optional<Check> checkGuid(const PTEnvelope& e, const Block& signature, const Block& guid) {
    // XOR is its own inverse, so applying the same timestamp mask the writer used recovers the
    // merged block with its four source bytes.
    const auto t = static_cast<std::uint32_t>(e.ts_secs());
    Block plain = guid;
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] ^= static_cast<std::uint8_t>(t >> (8 * (i % 4)));
    for (std::size_t i : {0u, 1u, 30u, 31u}) {
        if (plain[i] != signature[i])
            return Check{Failure::GuidMismatch, "the guid does not carry the signature"};
    }
    const auto entityMD5 = platform::Crypto::md5(std::span<const std::uint8_t>(*e.entity()));
    // Only even bytes 2 to 28 are compared, because bytes 0 and 30 were overwritten with the
    // source's bytes.
    for (std::size_t k = 1; k < 15; ++k) {
        if (plain[2 * k] != entityMD5[k])
            return Check{Failure::GuidMismatch, "the guid does not match the entity's digest"};
    }
    // In a signature built without a source, these four bytes are its own timestamp's bytes 0, 1,
    // 2 and 3, because bytes 30 and 31 sit at positions 2 and 3 modulo 4.
    const std::uint8_t first[4] = {signature[0], signature[1], signature[30], signature[31]};
    for (std::size_t k = 1; k < 15; ++k) {
        const std::size_t i = 2 * k + 1;
        // Odd bytes 3 to 29 are compared. Bytes 1 and 31 came from the source. For example, at i =
        // 5, i % 4 is 1, so signature[5] ^ signature[1] removes the signature's timestamp byte and
        // leaves the identity byte. At i = 7, signature[31] does the same.
        if (plain[i] != (signature[i] ^ first[i % 4]))
            return Check{Failure::GuidMismatch,
                         "the guid's installation identity differs from the signature's"};
    }
    return std::nullopt;
}

}  // namespace

const char* PulseEnvelopeReader::failureName(Failure failure) {
    switch (failure) {
        case Failure::None:
            return "none";
        case Failure::Malformed:
            return "malformed";
        case Failure::MissingField:
            return "missing-field";
        case Failure::UnknownVersion:
            return "unknown-version";
        case Failure::BadField:
            return "bad-field";
        case Failure::ChecksumMismatch:
            return "checksum-mismatch";
        case Failure::GuidMismatch:
            return "guid-mismatch";
        case Failure::BadLength:
            return "bad-length";
        case Failure::UnknownCodex:
            return "unknown-codex";
        case Failure::DecryptFailed:
            return "decrypt-failed";
        case Failure::InflateFailed:
            return "inflate-failed";
        case Failure::LengthMismatch:
            return "length-mismatch";
        case Failure::EntryMalformed:
            return "entry-malformed";
    }
    // Reached only for a value outside the listed enumerators, such as a cast integer.
    return "unknown";
}

PulseEnvelopeReader::Result PulseEnvelopeReader::read(
    std::span<const std::uint8_t> bytes, const std::optional<PAEnvelopeCodec::Key>& key) {
    Result result;
    // Each failure records its kind and reason on the shared result and returns a copy of it,
    // together with whatever the result had gathered up to that point.
    auto fail = [&](Failure failure, std::string reason) {
        result.failure = failure;
        result.reason = std::move(reason);
        return result;
    };
    try {
        auto buffer = std::make_shared<PTMemoryBuffer>(platform::Bytes(bytes.begin(), bytes.end()));
        PTBinaryProtocol protocol(buffer);
        result.envelope.read(protocol);
        if (const auto left = buffer->remainingBytes(); left && *left > 0)
            return fail(Failure::Malformed,
                        platform::format("%zu bytes follow the envelope record", *left));
    } catch (const PTException& e) {
        return fail(Failure::Malformed, "not an envelope record: " + e.description());
    }
    const PTEnvelope& e = result.envelope;
    // checkFields runs before the checksum and the guid, so the dereferences and fromHex results
    // used below are known to be present and well formed.
    if (auto bad = checkFields(e)) return fail(bad->failure, bad->reason);

    const std::string& signatureHex = *e.signature();
    const std::string& guidHex = *e.guid();
    const std::string expected =
        PAEnvelopeCodec::checksum(signatureHex, e.serial_num(), e.ts_secs(), e.length(), guidHex);
    // The checksum is compared before the guid. An envelope whose fields were altered after
    // packing therefore reports ChecksumMismatch, even if its guid is also wrong.
    if (expected != *e.checksum())
        return fail(Failure::ChecksumMismatch, "the checksum does not match the envelope's fields");
    const Block signature = *PAEnvelopeCodec::fromHex<32>(signatureHex);
    if (auto bad = checkGuid(e, signature, *PAEnvelopeCodec::fromHex<32>(guidHex)))
        return fail(bad->failure, bad->reason);

    std::span<const std::uint8_t> compressed(*e.entity());
    std::optional<platform::Bytes> decrypted;
    result.encrypted = e.codexIsSet() && e.codex() == 1;
    if (result.encrypted) {
        // A caller's key replaces the derived one completely, so a wrong override fails as
        // DecryptFailed even when the signature's key would have worked.
        const PAEnvelopeCodec::Key k = key ? *key : PAEnvelopeCodec::keyFromSignature(signature);
        decrypted = platform::Crypto::aes128CbcDecrypt(compressed, k,
                                                       PAEnvelopeCodec::kInitialisationVector);
        if (!decrypted)
            return fail(Failure::DecryptFailed,
                        key ? "the entity does not decrypt with the given key"
                            : "the entity does not decrypt with the signature's key");
        // The span now points into decrypted, which lives until the function returns, so the
        // inflate below reads valid memory.
        compressed = *decrypted;
    }
    std::string error;
    // The declared length is passed as the bound, so inflation stops at that size. A stream that
    // would grow further fails here rather than using unbounded memory.
    auto inflated =
        PADeflated::inflatedData(compressed, static_cast<std::size_t>(e.length()), error);
    if (!inflated)
        return fail(Failure::InflateFailed,
                    std::string(result.encrypted ? "the decrypted entity does not inflate: "
                                                 : "the entity does not inflate: ") +
                        error);
    // The inflated size is still checked afterwards, because a stream that ends early would
    // inflate to fewer bytes than declared.
    if (inflated->size() != static_cast<std::size_t>(e.length()))
        return fail(Failure::LengthMismatch,
                    platform::format("the entity inflates to %zu bytes, not the declared %d",
                                     inflated->size(), static_cast<int>(e.length())));
    // The entry bytes are kept on the result before decoding, so even an EntryMalformed result
    // carries them for inspection. The entry itself is set only on success.
    result.entryBytes = std::move(*inflated);
    PTUALogEntry entry;
    if (auto bad = decodeWhole(result.entryBytes, entry))
        return fail(Failure::EntryMalformed, "the log entry does not decode: " + *bad);
    result.entry = std::move(entry);
    return result;
}
