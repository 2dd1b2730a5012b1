// The envelope reader against envelopes put together here byte by byte (so a fault
// shared by the library's writer and the reader cannot hide), intact and then tampered
// with, truncated, or opened with the wrong key: each gives its own failure.
#include <gtest/gtest.h>

#include <functional>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/envelope/PulseEnvelopeReader.h"
#include "analytics/report/PTSerialization.h"
#include "analytics/util/PADeflated.h"
#include "platform/Crypto.h"

namespace {

using Block = PAEnvelopeCodec::Block;
using Failure = PulseEnvelopeReader::Failure;

PTUALogEntry sampleEntry() {
    PTUALogEntry entry;
    entry.setClient_stats(PTClientStats());
    PTAppInfo app;
    app.setKey("app-key");
    app.setSdk_type(1);
    app.setSdk_version("3.6.5");
    app.setChannel("store");
    entry.setApp_info(app);
    entry.setDevice_info(PTDeviceInfo());
    entry.setMisc_info(PTMiscInfo());
    PTSession session;
    session.setId("S1");
    session.setStart_time(1000);
    session.setEnd_time(61000);
    session.setDuration(60000);
    entry.setSessions(std::vector<PTSession>{session});
    return entry;
}

// What an envelope is made of; build() derives guid and checksum unless a test has
// replaced them.
struct Parts {
    std::int32_t firstTs = 0x01020304;  // the time the signature was made
    std::int32_t ts = 0x0A0B0C0D;
    std::int32_t serial = 3;
    PAEnvelopeCodec::Digest identity = platform::Crypto::md5(std::string_view("vendor-udid"));
    platform::Bytes entry = PTSerialization::bytesOfRecord(sampleEntry());
    bool encrypt = false;
    std::function<void(PTEnvelope&)> tamper;

    Block signature() const {
        const auto first = platform::Crypto::md5(std::string_view("first entity"));
        return PAEnvelopeCodec::guid(PAEnvelopeCodec::merge(first, identity), nullptr, firstTs);
    }

    platform::Bytes build() const {
        const Block sig = signature();
        platform::Bytes entity = *PADeflated::deflatedData(entry);
        if (encrypt)
            entity =
                *platform::Crypto::aes128CbcEncrypt(entity, PAEnvelopeCodec::keyFromSignature(sig),
                                                    PAEnvelopeCodec::kInitialisationVector);
        const Block guid = PAEnvelopeCodec::guid(
            PAEnvelopeCodec::merge(platform::Crypto::md5(std::span<const std::uint8_t>(entity)),
                                   identity),
            &sig, ts);
        PTEnvelope e;
        e.setVersion("V1.0");
        e.setAddress("app-key");
        e.setSignature(PAEnvelopeCodec::hex(sig));
        e.setSerial_num(serial);
        e.setTs_secs(ts);
        e.setLength(static_cast<std::int32_t>(entry.size()));
        e.setEntity(entity);
        e.setGuid(PAEnvelopeCodec::hex(guid));
        e.setCodex(encrypt ? 1 : 0);
        e.setChecksum(PAEnvelopeCodec::checksum(*e.signature(), serial, ts, e.length(), *e.guid()));
        if (tamper) tamper(e);
        return PTSerialization::bytesOfRecord(e);
    }
};

void resum(PTEnvelope& e) {
    e.setChecksum(PAEnvelopeCodec::checksum(*e.signature(), e.serial_num(), e.ts_secs(), e.length(),
                                            *e.guid()));
}

TEST(EnvelopeReader, OpensPlainAndEncryptedEnvelopes) {
    for (bool encrypt : {false, true}) {
        Parts parts;
        parts.encrypt = encrypt;
        const auto result = PulseEnvelopeReader::read(parts.build());
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.encrypted, encrypt);
        EXPECT_EQ(result.entryBytes, parts.entry);
        EXPECT_EQ(*result.entry, sampleEntry());
        EXPECT_EQ(result.envelope.serial_num(), 3);
    }
    Parts parts;
    parts.encrypt = true;
    const auto key = PAEnvelopeCodec::keyFromSignature(parts.signature());
    EXPECT_TRUE(PulseEnvelopeReader::read(parts.build(), key).ok());
}

TEST(EnvelopeReader, EachFaultHasItsReason) {
    struct Case {
        const char* name;
        Failure failure;
        std::function<void(Parts&)> change;
    };
    const std::vector<Case> cases = {
        {"checksum text altered", Failure::ChecksumMismatch,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setChecksum(std::string(32, '0')); }; }},
        {"serial changed after signing", Failure::ChecksumMismatch,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setSerial_num(4); }; }},
        {"entity replaced, checksum redone", Failure::GuidMismatch,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 auto other = sampleEntry();
                 other.setSessions(std::vector<PTSession>{});
                 const auto bytes = PTSerialization::bytesOfRecord(other);
                 e.setEntity(*PADeflated::deflatedData(bytes));
                 e.setLength(static_cast<std::int32_t>(bytes.size()));
                 resum(e);
             };
         }},
        {"guid of another signature", Failure::GuidMismatch,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 std::string g = *e.guid();
                 g[0] = g[0] == 'a' ? 'b' : 'a';
                 e.setGuid(g);
                 resum(e);
             };
         }},
        {"guid of another installation", Failure::GuidMismatch,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 std::string g = *e.guid();
                 g[7] = g[7] == 'a' ? 'b' : 'a';  // byte 3: identity
                 e.setGuid(g);
                 resum(e);
             };
         }},
        {"timestamp changed, checksum redone", Failure::GuidMismatch,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 e.setTs_secs(e.ts_secs() + 1);
                 resum(e);
             };
         }},
        {"uppercase signature", Failure::BadField,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 std::string s = *e.signature();
                 for (char& c : s) c = static_cast<char>(std::toupper(c));
                 e.setSignature(s);
             };
         }},
        {"short guid", Failure::BadField,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setGuid(e.guid()->substr(2)); }; }},
        {"empty address", Failure::BadField,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setAddress(""); }; }},
        {"no checksum", Failure::MissingField,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.unsetChecksum(); }; }},
        {"version 2", Failure::UnknownVersion,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setVersion("V2.0"); }; }},
        {"codex 2", Failure::UnknownCodex,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setCodex(2); }; }},
        {"encrypted but marked plain", Failure::InflateFailed,
         [](Parts& p) {
             p.encrypt = true;
             p.tamper = [](PTEnvelope& e) { e.setCodex(0); };
         }},
        {"declared length too small", Failure::InflateFailed,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 e.setLength(e.length() - 1);
                 resum(e);
             };
         }},
        {"declared length too large", Failure::LengthMismatch,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 e.setLength(e.length() + 1);
                 resum(e);
             };
         }},
        {"length of 4 MiB", Failure::BadLength,
         [](Parts& p) {
             p.tamper = [](PTEnvelope& e) {
                 e.setLength(0x400000);
                 resum(e);
             };
         }},
        {"empty entity", Failure::BadLength,
         [](Parts& p) { p.tamper = [](PTEnvelope& e) { e.setEntity(platform::Bytes{}); }; }},
        {"entity that is not a log entry", Failure::EntryMalformed,
         [](Parts& p) { p.entry = platform::Bytes(64, 0xEE); }},
    };
    for (const auto& c : cases) {
        Parts parts;
        c.change(parts);
        const auto result = PulseEnvelopeReader::read(parts.build());
        EXPECT_EQ(result.failure, c.failure)
            << c.name << ": " << PulseEnvelopeReader::failureName(result.failure) << " ("
            << result.reason << ")";
        EXPECT_FALSE(result.reason.empty()) << c.name;
        EXPECT_FALSE(result.entry) << c.name;
    }
}

TEST(EnvelopeReader, TruncatedOrExtendedBytesAreMalformed) {
    const auto bytes = Parts().build();
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{1}, std::size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
        const auto result =
            PulseEnvelopeReader::read(std::span<const std::uint8_t>(bytes.data(), keep));
        EXPECT_EQ(result.failure, Failure::Malformed) << keep << " bytes: " << result.reason;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(PulseEnvelopeReader::read(longer).failure, Failure::Malformed);
}

TEST(EnvelopeReader, AWrongKeyDoesNotOpenAnEncryptedEnvelope) {
    Parts parts;
    parts.encrypt = true;
    const auto bytes = parts.build();
    for (std::uint8_t fill : {0x00, 0x5A, 0xFF}) {
        PAEnvelopeCodec::Key key;
        key.fill(fill);
        const auto result = PulseEnvelopeReader::read(bytes, key);
        EXPECT_TRUE(result.failure == Failure::DecryptFailed ||
                    result.failure == Failure::InflateFailed)
            << PulseEnvelopeReader::failureName(result.failure);
        EXPECT_FALSE(result.entry);
    }
}

// A small entity that inflates far past what it declares stops at the declared length.
TEST(EnvelopeReader, AZipBombStopsAtTheDeclaredLength) {
    Parts parts;
    parts.entry = platform::Bytes(32u << 20, 0);  // 32 MiB of zeros: about 32 KiB deflated
    parts.tamper = [](PTEnvelope& e) {
        e.setLength(1000);
        resum(e);
    };
    const auto result = PulseEnvelopeReader::read(parts.build());
    EXPECT_EQ(result.failure, Failure::InflateFailed) << result.reason;
    EXPECT_NE(result.reason.find("past 1000 bytes"), std::string::npos) << result.reason;
}

}  // namespace
