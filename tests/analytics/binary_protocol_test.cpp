/*
 * Checks the binary wire protocol and its memory buffer. Values are written as big-endian bytes
 * and read back, and texts end at their first NUL. Short or negative-length reads throw a
 * transport exception without moving the read position, and the buffer compacts once 4096 bytes
 * are consumed. Message headers round-trip in strict and non-strict form, and skipping by type
 * stops exactly where the next field begins. Each test builds its bytes from hex text with
 * hexBytes, and Wire or Reader pairs a memory buffer with a protocol so a test can compare what
 * was written or check what is left after reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PulseTestBytes.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTBinaryProtocolFactory.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTProtocolUtil.h"
#include "analytics/report/PTTransportException.h"

namespace {

// An empty buffer with a protocol that writes into it; a test compares buffer->getBuffer() with
// the expected hex.
struct Wire {
    std::shared_ptr<PTMemoryBuffer> buffer = std::make_shared<PTMemoryBuffer>();
    PTBinaryProtocol protocol{buffer};
};

// The buffer is kept beside the protocol so a test can check offset and remaining bytes after
// reading. It is declared first, so it is built before protocol(buffer) uses it.
struct Reader {
    explicit Reader(const platform::Bytes& bytes)
        : buffer(std::make_shared<PTMemoryBuffer>(bytes)), protocol(buffer) {}
    std::shared_ptr<PTMemoryBuffer> buffer;
    PTBinaryProtocol protocol;
};

// Returns the reason of an E thrown by the action, or the "(no exception)" text so a missing throw
// shows up in the failed expectation. Exceptions of other types pass through.
template <class E>
std::string reasonOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.reason();
    }
    return "(no exception)";
}

// Each case writes into a fresh Wire, so bytes never carry over from one case to the next.
// Integers are two's complement: -2 as i64 ends in FE. A string is a 4-byte length and then its
// bytes, cut at the first NUL, so "ab\0c" writes length 2. Binary keeps its NUL.
TEST(BinaryProtocol, WritesBigEndianValues) {
    struct Case {
        const char* name;
        std::function<void(PTProtocol&)> write;
        const char* bytes;
    };
    const Case cases[] = {
        {"i32 1", [](PTProtocol& p) { p.writeI32(1); }, "00 00 00 01"},
        {"i16 -1", [](PTProtocol& p) { p.writeI16(-1); }, "FF FF"},
        {"i64 -2", [](PTProtocol& p) { p.writeI64(-2); }, "FF FF FF FF FF FF FF FE"},
        {"double 1.0", [](PTProtocol& p) { p.writeDouble(1.0); }, "3F F0 00 00 00 00 00 00"},
        {"bool", [](PTProtocol& p) { p.writeBool(true), p.writeBool(false); }, "01 00"},
        {"string abc", [](PTProtocol& p) { p.writeString("abc"); }, "00 00 00 03 61 62 63"},
        {"empty string", [](PTProtocol& p) { p.writeString(""); }, "00 00 00 00"},
        {"string cut at NUL", [](PTProtocol& p) { p.writeString(std::string("ab\0c", 4)); },
         "00 00 00 02 61 62"},
        {"binary keeps NUL", [](PTProtocol& p) { p.writeBinary(hexBytes("00 7F")); },
         "00 00 00 02 00 7F"},
        {"list of three i32",
         [](PTProtocol& p) {
             // A list header is one element-type byte and a 4-byte count; the elements follow with
             // no end marker.
             p.writeListBeginWithElementType(PTTypeI32, 3);
             for (int v : {1, 2, 3}) p.writeI32(v);
             p.writeListEnd();
         },
         "08 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 03"},
        {"empty list", [](PTProtocol& p) { p.writeListBeginWithElementType(PTTypeI32, 0); },
         "08 00 00 00 00"},
        {"map header",
         [](PTProtocol& p) { p.writeMapBeginWithKeyType(PTTypeString, PTTypeStruct, 2); },
         "0B 0C 00 00 00 02"},
        {"field header and stop",
         [](PTProtocol& p) {
             // Struct and field names are never written. A field header is a type byte and a
             // 2-byte id, and the stop is a single 00, giving "0A 00 01 00".
             p.writeStructBeginWithName("Ignored");
             p.writeFieldBeginWithName("ignored", PTTypeI64, 1);
             p.writeFieldEnd();
             p.writeFieldStop();
             p.writeStructEnd();
         },
         "0A 00 01 00"},
    };
    for (const auto& c : cases) {
        Wire w;
        c.write(w.protocol);
        EXPECT_EQ(w.buffer->getBuffer(), hexBytes(c.bytes)) << c.name;
    }
}

TEST(BinaryProtocol, ReadsValuesBack) {
    // In order: i16 FF FF, the double 1.0, the bool bytes 02 and 01, "abc", a 4-byte string
    // "a\0bc", and i64 -2.
    Reader r(
        hexBytes("FF FF  3F F0 00 00 00 00 00 00  02 01  00 00 00 03 61 62 63"
                 "00 00 00 04 61 00 62 63  FF FF FF FF FF FF FF FE"));
    EXPECT_EQ(r.protocol.readI16(), -1);
    EXPECT_EQ(r.protocol.readDouble(), 1.0);
    EXPECT_FALSE(r.protocol.readBool()) << "only the byte 1 reads as true";
    EXPECT_TRUE(r.protocol.readBool());
    EXPECT_EQ(r.protocol.readString(), "abc");
    // The 4-byte string "a\0bc" must be read in full, so the i64 that follows lines up and nothing
    // is left over.
    EXPECT_EQ(r.protocol.readString(), "a") << "all four bytes consumed, text cut at NUL";
    EXPECT_EQ(r.protocol.readI64(), -2);
    EXPECT_EQ(r.buffer->remainingBytes(), 0u);
}

TEST(BinaryProtocol, ReadTextEndsAtItsFirstNulWhateverItsLength) {
    // Short and long texts are searched differently; a NUL in any position cuts them.
    for (const std::size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 31u, 32u, 33u, 64u}) {
        // A NUL is placed at every position from 0 to length, where nul == length means no NUL at
        // all.
        for (std::size_t nul = 0; nul <= length; ++nul) {
            std::string text(length, 'x');
            if (nul < length) text[nul] = '\0';
            // The bytes are a 4-byte length (only its low byte is set, since lengths are at most
            // 64), the text, and a 0x7F sentinel. For length 5 with the NUL at 2, "xx\0xx" reads
            // as "xx", and the next readByte must then give 0x7F.
            platform::Bytes bytes(4 + length + 1, 0);
            bytes[3] = static_cast<std::uint8_t>(length);
            std::copy(text.begin(), text.end(), bytes.begin() + 4);
            bytes.back() = 0x7F;
            Reader r(bytes);
            EXPECT_EQ(r.protocol.readString(), std::string(std::min(nul, length), 'x'))
                << length << " bytes, NUL at " << nul;
            EXPECT_EQ(r.protocol.readByte(), 0x7F) << "all counted bytes consumed";
        }
    }
}

TEST(BinaryProtocol, FieldHeaderReadsIdOnlyWhenNotStop) {
    // "08 00 07" is an I32 field with id 7. The trailing 00 is a stop, which has no id bytes.
    Reader r(hexBytes("08 00 07 00"));
    int type = -1, id = -1;
    r.protocol.readFieldBeginReturningName(nullptr, &type, &id);
    EXPECT_EQ(type, PTTypeI32);
    EXPECT_EQ(id, 7);
    // The id is reset so the test can see that reading the stop leaves it untouched.
    id = -1;
    r.protocol.readFieldBeginReturningName(nullptr, &type, &id);
    EXPECT_EQ(type, PTTypeStop);
    EXPECT_EQ(id, -1);
}

TEST(MemoryBuffer, ShortReadFailsAndConsumesNothing) {
    PTMemoryBuffer buffer(hexBytes("01 02 03 04"));
    std::uint8_t out[8] = {};
    // Asking for 5 of the 4 bytes throws and the offset stays 0. The next call fills out from
    // index 2, so out[2] is 1 and out[5] is 4.
    EXPECT_EQ(reasonOf<PTTransportException>([&] { buffer.readAll(out, 0, 5); }),
              "Not enough bytes remain in buffer");
    EXPECT_EQ(buffer.offset(), 0u);
    EXPECT_EQ(buffer.readAll(out, 2, 4), 4);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[5], 4);
}

TEST(MemoryBuffer, NegativeLengthIsAlwaysTooLarge) {
    PTMemoryBuffer buffer(platform::Bytes(16, 0));
    std::uint8_t out[1];
    // A length of -1 is refused even though 16 bytes are present, and the position does not move.
    EXPECT_THROW(buffer.readAll(out, 0, -1), PTTransportException);
    EXPECT_EQ(buffer.offset(), 0u);
}

TEST(MemoryBuffer, CompactsAfter4096ConsumedBytes) {
    platform::Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    PTMemoryBuffer buffer(data);
    std::vector<std::uint8_t> out(4096);
    buffer.readAll(out.data(), 0, 4095);
    // 4095 bytes have been consumed, one short of the threshold, so the buffer still holds all
    // 5000.
    EXPECT_EQ(buffer.getBuffer().size(), 5000u) << "not yet at the threshold";
    buffer.readAll(out.data(), 0, 1);
    // The 4096th consumed byte triggers compaction: the consumed bytes are dropped, the offset
    // returns to 0, and 5000 - 4096 = 904 bytes remain.
    EXPECT_EQ(buffer.offset(), 0u);
    EXPECT_EQ(buffer.getBuffer(), platform::Bytes(data.begin() + 4096, data.end()));
    EXPECT_EQ(buffer.remainingBytes(), 904u);
}

TEST(MemoryBuffer, LongReadsStayIntactAcrossCompactions) {
    platform::Bytes data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    PTMemoryBuffer buffer(data);
    std::size_t consumed = 0;
    std::uint8_t out[3];
    // Reads of 3 bytes do not divide evenly into 4096, so some reads straddle a compaction. The
    // run ends after 33333 reads, with 99999 bytes consumed and 1 left.
    while (consumed + 3 <= data.size()) {
        buffer.readAll(out, 0, 3);
        ASSERT_EQ(out[2], data[consumed + 2]) << "at " << consumed;
        consumed += 3;
        ASSERT_EQ(*buffer.remainingBytes(), data.size() - consumed);
    }
    // The buffer starts where the last compaction left it; the position counts from there.
    const auto rest = buffer.getBuffer();
    // getBuffer holds everything since the last compaction: the unread bytes plus the offset bytes
    // already read.
    EXPECT_EQ(rest.size(), data.size() - consumed + buffer.offset());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.end() - static_cast<long>(rest.size())));
    EXPECT_LT(buffer.offset(), PTMemoryBuffer::kCompactionThreshold);
}

TEST(BinaryProtocol, BadLengthsFailBeforeAllocating) {
    // The 4-byte length prefix is signed. Each of these must throw the transport exception,
    // because only two bytes at most follow it.
    const char* inputs[] = {
        "FF FF FF FF",        // -1
        "80 00 00 00",        // most negative
        "7F FF FF FF 61 62",  // 2 GiB announced, two bytes present
    };
    for (const char* input : inputs) {
        Reader forString(hexBytes(input));
        EXPECT_EQ(reasonOf<PTTransportException>([&] { forString.protocol.readString(); }),
                  "Not enough bytes remain in buffer")
            << input;
        Reader forBinary(hexBytes(input));
        EXPECT_THROW(forBinary.protocol.readBinary(), PTTransportException) << input;
    }
}

TEST(BinaryProtocol, MessageHeadersRoundTrip) {
    // The strict header is 80 01, then the message type in the low bytes (00 02 for a reply), the
    // name length and name, and the sequence 0x2A = 42. The non-strict form has the name first,
    // then a single type byte, then the sequence. Reader's default protocol reads both forms.
    for (bool strict : {true, false}) {
        auto buffer = std::make_shared<PTMemoryBuffer>();
        PTBinaryProtocol writer(buffer, false, strict);
        writer.writeMessageBeginWithName("log", PTMessageTypeReply, 42);
        writer.writeMessageEnd();
        const auto bytes = buffer->getBuffer();
        EXPECT_EQ(bytes, strict ? hexBytes("80 01 00 02 00 00 00 03 6C 6F 67 00 00 00 2A")
                                : hexBytes("00 00 00 03 6C 6F 67 02 00 00 00 2A"));
        Reader r(bytes);
        std::string name;
        int type = 0;
        std::int32_t sequence = 0;
        r.protocol.readMessageBeginReturningName(&name, &type, &sequence);
        EXPECT_EQ(name, "log");
        EXPECT_EQ(type, PTMessageTypeReply);
        EXPECT_EQ(sequence, 42);
    }
}

TEST(BinaryProtocol, MessageHeaderFailures) {
    {
        // A version word of 80 02 instead of 80 01 is rejected.
        Reader r(hexBytes("80 02 00 01 00 00 00 00 00 00 00 01"));
        EXPECT_EQ(reasonOf<PTProtocolException>(
                      [&] { r.protocol.readMessageBeginReturningName(nullptr, nullptr, nullptr); }),
                  "Bad version in readMessageBegin");
    }
    {
        // With both flags set, this protocol refuses a header without a version, which Reader's
        // default protocol accepts.
        auto buffer = std::make_shared<PTMemoryBuffer>(hexBytes("00 00 00 01 61 01 00 00 00 01"));
        PTBinaryProtocol strict(buffer, true, true);
        EXPECT_EQ(reasonOf<PTProtocolException>(
                      [&] { strict.readMessageBeginReturningName(nullptr, nullptr, nullptr); }),
                  "Missing version in readMessageBegin, old client?");
    }
    {
        // The name length 5 is checked against the limit of 4 before the name is read.
        Reader r(hexBytes("00 00 00 05 68 65 6C 6C 6F 01 00 00 00 01"));
        r.protocol.setMessageSizeLimit(4);
        EXPECT_EQ(reasonOf<PTProtocolException>(
                      [&] { r.protocol.readMessageBeginReturningName(nullptr, nullptr, nullptr); }),
                  "Message too big.  Size limit is: 4 Message size is: 5");
    }
}

// A description is the name, a colon and the reason, with "unknown" when there is no reason.
// userInfo, when present, holds the given text under "error".
TEST(Exceptions, NamesReasonsAndDescriptions) {
    const auto plain = PTException::exceptionWithName("Custom");
    EXPECT_EQ(plain.description(), "Custom: unknown");
    EXPECT_FALSE(plain.userInfo());

    const auto transport =
        PTTransportException::exceptionWithReason("Not enough bytes remain in buffer", "eof");
    EXPECT_EQ(transport.name(), "TTransportException");
    EXPECT_EQ(transport.description(),
              "TTransportException: Not enough bytes remain in buffer\n  userInfo = "
              "{\"error\":\"eof\"}");
    EXPECT_EQ(PTProtocolException::exceptionWithReason("x").name(), "TProtocolException");
}

TEST(ProtocolUtil, SkipsEachTypeAndStopsAtTheNextField) {
    struct Case {
        int type;
        const char* body;
    };
    // The struct case is an I32 field 1, then a struct field 2 holding an empty string field and
    // its stop, then the outer stop. The list case is two structs that are each just a stop. The
    // last three type codes carry no body, so nothing is read for them.
    const Case cases[] = {
        {PTTypeBool, "01"},
        {PTTypeByte, "7F"},
        {PTTypeI16, "00 01"},
        {PTTypeI32, "00 00 00 01"},
        {PTTypeI64, "00 00 00 00 00 00 00 01"},
        {PTTypeDouble, "3F F0 00 00 00 00 00 00"},
        {PTTypeString, "00 00 00 02 61 62"},
        {PTTypeStruct, "08 00 01 00 00 00 05  0C 00 02 0B 00 01 00 00 00 00 00  00"},
        {PTTypeList, "0C 00 00 00 02 00 00"},
        {PTTypeSet, "08 00 00 00 01 00 00 00 09"},
        {PTTypeMap, "0B 08 00 00 00 01 00 00 00 01 6B 00 00 00 07"},
        {PTTypeList, "08 FF FF FF FF"},  // negative count: nothing more
        {5, ""},                         // no body
        {1, ""},
        {200, ""},
    };
    for (const auto& c : cases) {
        auto bytes = hexBytes(c.body);
        // The sentinel proves that skipType consumed exactly the body and stopped there.
        bytes.push_back(0xAB);  // the next byte must stay unread
        Reader r(bytes);
        PTProtocolUtil::skipType(c.type, r.protocol);
        EXPECT_EQ(r.protocol.readByte(), 0xAB) << "type " << c.type << " body " << c.body;
    }
}

TEST(ProtocolUtil, RefusesNestingPastTheDepthLimit) {
    platform::Bytes bytes;
    // 100000 nested struct field headers, which a recursive skip must cut off at its depth limit.
    for (int i = 0; i < 100000; ++i) {
        for (auto b : hexBytes("0C 00 01")) bytes.push_back(b);
    }
    Reader r(bytes);
    EXPECT_EQ(
        reasonOf<PTProtocolException>([&] { PTProtocolUtil::skipType(PTTypeStruct, r.protocol); }),
        "Depth limit exceeded");
}

TEST(ProtocolUtil, HugeCountsOfBodilessElementsReadNothing) {
    // The first two values are a list and a map whose element types have no body, each with a
    // count of 0x7FFFFFFF, and both must read nothing after their headers. The third is a map
    // whose values need 4 bytes each, but only AB is left.
    Reader r(hexBytes("01 7F FF FF FF  05 05 7F FF FF FF  09 08 7F FF FF FF AB"));
    PTProtocolUtil::skipType(PTTypeList, r.protocol);
    PTProtocolUtil::skipType(PTTypeMap, r.protocol);
    // One side with a body: every entry must be there.
    EXPECT_THROW(PTProtocolUtil::skipType(PTTypeMap, r.protocol), PTTransportException);
}

// The shared factory is a single instance, and its protocols write strict headers, whose first
// byte is 0x80.
TEST(BinaryProtocolFactory, SharedFactoryMakesDefaultProtocols) {
    auto& factory = PTBinaryProtocolFactory::sharedFactory();
    EXPECT_EQ(&factory, &PTBinaryProtocolFactory::sharedFactory());
    auto buffer = std::make_shared<PTMemoryBuffer>();
    auto protocol = factory.newProtocolOnTransport(buffer);
    EXPECT_EQ(protocol->transport(), buffer);
    protocol->writeMessageBeginWithName("", PTMessageTypeCall, 0);
    EXPECT_EQ(buffer->getBuffer()[0], 0x80) << "strict writing by default";
}

}  // namespace
