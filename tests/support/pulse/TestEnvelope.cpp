/*
 * Builds analytics envelopes the way the library builds them, without any app state, and
 * serialises log entries and envelopes for the collector's tests. Records are written with the
 * binary protocol into a memory buffer, and the buffer's contents are returned. make serialises an
 * entry and hands the bytes to wrap, together with their size as the declared length. wrap
 * deflates the content, derives the signature and guid from MD5 digests of the entity and the
 * identity, encrypts if asked to, and sets checksum last because it is computed from the fields
 * already set. sampleEntry builds an entry whose contents follow entirely from its two counts.
 */
#include "TestEnvelope.h"

#include <algorithm>
#include <memory>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/util/PADeflated.h"
#include "platform/Crypto.h"

namespace {

using platform::Bytes;
using platform::Crypto;

// Takes any record with a write(protocol) member: the log entry and the envelope both go through
// here.
template <class Record>
Bytes write(const Record& record) {
    // A fresh buffer for each call, so the returned bytes hold only this record.
    auto buffer = std::make_shared<PTMemoryBuffer>();
    PTBinaryProtocol protocol(buffer);
    record.write(protocol);
    return buffer->getBuffer();
}

}  // namespace

Bytes TestEnvelope::serialise(const PTUALogEntry& entry) {
    return write(entry);
}

Bytes TestEnvelope::bytes(const PTEnvelope& envelope) {
    return write(envelope);
}

std::string TestEnvelope::checksum(const PTEnvelope& envelope) {
    // An absent signature or guid counts as an empty string. The entity itself is not among the
    // inputs; the guid stands in for it.
    return PAEnvelopeCodec::checksum(envelope.signature().value_or(""), envelope.serial_num(),
                                     envelope.ts_secs(), envelope.length(),
                                     envelope.guid().value_or(""));
}

PTEnvelope TestEnvelope::make(const PTUALogEntry& entry, const TestEnvelopeIdentity& identity) {
    const Bytes serialised = serialise(entry);
    // The declared length is the size before deflating: a 900-byte serialised entry gets length
    // 900 whatever its compressed size.
    return wrap(serialised, static_cast<std::int32_t>(serialised.size()), identity);
}

PTEnvelope TestEnvelope::wrap(const Bytes& content, std::int32_t length,
                              const TestEnvelopeIdentity& identity) {
    Bytes entity = *PADeflated::deflatedData(content);
    // Computed once from vendorId followed by sharedUdid. Every guid this identity produces mixes
    // in the same digest.
    const auto identityMD5 = Crypto::md5(identity.vendorId + identity.sharedUdid);
    // Merges the entity's digest with the identity's, then lets the codec derive a block from it,
    // the optional source block and tsSecs.
    const auto guidOf = [&](const Bytes& entityBytes, const PAEnvelopeCodec::Block* source) {
        return PAEnvelopeCodec::guid(PAEnvelopeCodec::merge(Crypto::md5(entityBytes), identityMD5),
                                     source, identity.tsSecs);
    };
    PAEnvelopeCodec::Block signature{};
    if (identity.signature) {
        // Takes the first signature.size() bytes of the given signature, so that value must be at
        // least that long.
        std::copy_n(identity.signature->begin(), signature.size(), signature.begin());
    } else {
        // No earlier signature, as for a fresh installation: the signature is itself a guid, with
        // no source block.
        signature = guidOf(entity, nullptr);
    }
    PAEnvelopeCodec::Block guid = guidOf(entity, &signature);
    if (identity.encrypt) {
        // The key the reader derives from the signature. cipherKey replaces it to produce a body
        // the reader cannot decrypt.
        const PAEnvelopeCodec::Key key = PAEnvelopeCodec::keyFromSignature(signature);
        const Bytes cipherKey =
            identity.cipherKey ? *identity.cipherKey : Bytes(key.begin(), key.end());
        entity =
            *Crypto::aes128CbcEncrypt(entity, cipherKey, PAEnvelopeCodec::kInitialisationVector);
        // Encrypting changes the entity's bytes, so the guid is made again over the ciphertext,
        // which is what is sent.
        guid = guidOf(entity, &signature);
    }

    PTEnvelope envelope;
    envelope.setVersion("V1.0");
    envelope.setAddress(identity.appKey);
    // The signature and guid go out as lowercase hex, the only form the collector accepts (see the
    // uppercase-guid case in the tests).
    envelope.setSignature(Crypto::hex(signature, false));
    envelope.setSerial_num(identity.serialNum);
    envelope.setTs_secs(identity.tsSecs);
    envelope.setLength(length);
    envelope.setEntity(std::move(entity));
    envelope.setGuid(Crypto::hex(guid, false));
    // Codex 1 marks an encrypted entity and 0 a plain one. The store keeps this value per
    // envelope.
    envelope.setCodex(identity.encrypt ? 1 : 0);
    // Must come after every other field is set, because checksum reads them back from the
    // envelope.
    envelope.setChecksum(checksum(envelope));
    return envelope;
}

PTUALogEntry TestEnvelope::sampleEntry(int sessions, int eventsPerSession,
                                       const std::string& appKey) {
    PTUALogEntry entry;
    entry.setClient_stats(PTClientStats());
    PTAppInfo app;
    app.setKey(appKey);
    app.setVersion("1.2");
    app.setPackage_name("org.example.sample");
    app.setSdk_type(1);
    app.setSdk_version("3.6.5");
    app.setChannel("test");
    entry.setApp_info(app);
    PTDeviceInfo device;
    device.setDevice_id("device-1");
    device.setModel("x86_64");
    device.setOs("Linux");
    device.setOs_version("12");
    device.setResolution(PTResolution(1080, 1920));
    entry.setDevice_info(device);
    PTMiscInfo misc;
    misc.setTime_zone(1);
    misc.setLanguage("en");
    misc.setCountry("GB");
    misc.setAccess_type(2);
    entry.setMisc_info(misc);

    // The default identity's tsSecs in milliseconds.
    const std::int64_t base = 1765620000000;
    std::vector<PTSession> sessionList;
    std::vector<PTInstantMsg> messages;
    for (int s = 0; s < sessions; ++s) {
        const std::string id = "s" + std::to_string(s);
        PTSession session;
        session.setId(id);
        // Sessions start one minute apart and each lasts 30 s: session 2 runs from base+120000 to
        // base+150000.
        session.setStart_time(base + s * 60000);
        session.setEnd_time(base + s * 60000 + 30000);
        session.setDuration(30000);
        session.setPages(std::vector<PTPage>{PTPage("home", 10000), PTPage("settings", 20000)});
        if (s == 0)
            session.setLocations(std::vector<PTLocation>{PTLocation(51.5, -0.125, base + 30000)});
        sessionList.push_back(session);

        PTInstantMsg message;
        message.setId(id);
        std::vector<PTEvent> events;
        for (int e = 0; e < eventsPerSession; ++e) {
            PTEvent event;
            // Names cycle through event0 to event9. Event 13 is named "event3" and its property is
            // {"event3": "label 13"}.
            const std::string name = "event" + std::to_string(e % 10);
            event.setName(name);
            PTPropertyValue label;
            label.setString_value("label " + std::to_string(e));
            event.setProperties(std::map<std::string, PTPropertyValue>{{name, label}});
            event.setAcc(1);
            // Each event is stamped base + s·60000 + e. Session 1's event 3 gets 1765620060003,
            // the value the tests look it up by.
            event.setTs(base + s * 60000 + e);
            events.push_back(event);
        }
        message.setEvents(events);
        messages.push_back(message);
        // The error goes in a second instant message that carries the same id "s0", so the first
        // session has one events message and one errors message.
        if (s == 0) {
            PTInstantMsg failure;
            failure.setId(id);
            PTError error;
            error.setTs(base + 5);
            error.setContext("crash: SIGSEGV");
            failure.setErrors(std::vector<PTError>{error});
            messages.push_back(failure);
        }
    }
    entry.setSessions(sessionList);
    entry.setInstant_msgs(messages);
    return entry;
}
