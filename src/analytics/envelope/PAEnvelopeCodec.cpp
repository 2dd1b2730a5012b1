/*
 * Builds and checks the envelope's bytes as pure functions that keep no state. merge and guid
 * build the guid, keyFromSignature derives the cipher key and checksum derives the envelope's
 * checksum. imprintChecksum digests an imprint's properties. The writer and the reader both call
 * these, so a change to any byte order or text layout here changes both sides.
 */
#include "analytics/envelope/PAEnvelopeCodec.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <vector>

#include "analytics/report/PTImprint.h"
#include "platform/Crypto.h"

// Interleaves the two digests so that the entity's digest fills the even bytes and the identity's
// digest fills the odd bytes. For example, entity {0xA0, 0xA1, …} and identity {0xB0, 0xB1, …}
// give {0xA0, 0xB0, 0xA1, 0xB1, …}.
PAEnvelopeCodec::Block PAEnvelopeCodec::merge(const Digest& entityMD5, const Digest& identityMD5) {
    Block m{};
    for (std::size_t k = 0; k < 16; ++k) {
        m[2 * k] = entityMD5[k];
        m[2 * k + 1] = identityMD5[k];
    }
    return m;
}

PAEnvelopeCodec::Block PAEnvelopeCodec::guid(const Block& merged, const Block* source,
                                             std::int32_t timestamp) {
    Block g = merged;
    // With no source, these four bytes become 0, so after the XOR below they hold the timestamp's
    // own bytes 0, 1, 2 and 3. The reader relies on this to recover a signature's timestamp.
    for (std::size_t i : {0u, 1u, 30u, 31u}) g[i] = source ? (*source)[i] : 0;
    const auto t = static_cast<std::uint32_t>(timestamp);
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] ^= static_cast<std::uint8_t>(t >> (8 * (i % 4)));
    return g;
}

PAEnvelopeCodec::Key PAEnvelopeCodec::keyFromSignature(const Block& signature) {
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = signature[i + 1];
    return key;
}

std::string PAEnvelopeCodec::checksum(std::string_view signatureHex, std::int32_t serial,
                                      std::int32_t timestamp, std::int32_t length,
                                      std::string_view guidHex) {
    // The numbers are written in decimal with no separators. For serial 7, timestamp 100 and
    // length 50, the text is signature + "7100" + "50" + guid.
    const std::string text = std::string(signatureHex) + std::to_string(serial) +
                             std::to_string(timestamp) + std::to_string(length) +
                             std::string(guidHex);
    const auto digest = platform::Crypto::md5(std::string_view(text));
    return hex(digest);
}

std::string PAEnvelopeCodec::hex(std::span<const std::uint8_t> bytes) {
    return platform::Crypto::hex(bytes, false);
}

std::string PAEnvelopeCodec::imprintChecksum(const PTImprint& imprint) {
    std::vector<std::string> keys;
    // Without a property map, the keys stay empty and only the version is digested.
    if (imprint.property()) {
        for (const auto& [key, value] : *imprint.property()) keys.push_back(key);
    }
    // stable_sort keeps the map's own order for keys that differ only in case, such as "Key" and
    // "key". That keeps the text, and so the digest, the same from run to run.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::string text;
    for (const auto& key : keys) {
        const PTImprintValue& v = imprint.property()->at(key);
        const std::string ts = std::to_string(v.ts());
        const std::string guid = v.guid().value_or("");
        // A key whose value is unset or null contributes only its key, time and guid. Its value
        // adds nothing to the text.
        if (v.valueIsSet() && v.value())
            text += key + *v.value() + ts + guid;
        else
            text += key + ts + guid;
    }
    text += std::to_string(imprint.version());
    return hex(platform::Crypto::md5(std::string_view(text)));
}
