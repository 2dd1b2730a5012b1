/*
 * Writes and reads report records in a big-endian binary layout: fixed-width integers, 32-bit
 * length-prefixed texts and binaries, and one-byte type codes for fields, lists, sets and maps.
 * When the transport is a PTMemoryBuffer, texts and raw bytes go straight into or out of its
 * storage. Otherwise the transport's write and readAll are used. A text always ends at its first
 * NUL on both writing and reading, so the two paths produce and accept the same bytes. Declared
 * lengths are checked against the bytes left before any memory is allocated.
 */
#include "analytics/report/PTBinaryProtocol.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTTransportException.h"
#include "platform/Format.h"

namespace {

template <class U>
void storeBigEndian(U value, std::uint8_t* out) {
    // On a big-endian host the value is already in wire order and is copied unchanged.
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(U) == 2) value = __builtin_bswap16(value);
        if constexpr (sizeof(U) == 4) value = __builtin_bswap32(value);
        if constexpr (sizeof(U) == 8) value = __builtin_bswap64(value);
    }
    std::memcpy(out, &value, sizeof value);
}

bool hasZeroByte(std::uint64_t word) {
    // This is the well-known word test: it is nonzero exactly when at least one of the eight bytes
    // is zero.
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0;
}

template <class U>
U load(const char* at) {
    U value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Most texts of a record are a few bytes long and hold no NUL: a few word loads (the last
// one overlapping its neighbour) tell so without a call; a text that has one is searched
// again bytewise.
const void* findNul(const char* text, std::size_t length) {
    // For lengths 8 to 32, whole words are loaded from the start and a last word ends at the final
    // byte. For length 13, the loop loads bytes 0 to 7 and the last load covers bytes 5 to 12, so
    // every byte is tested and nothing is read past the text.
    if (length >= 8 && length <= 32) {
        bool found = false;
        for (std::size_t i = 0; i + 8 < length; i += 8) {
            found |= hasZeroByte(load<std::uint64_t>(text + i));
        }
        found |= hasZeroByte(load<std::uint64_t>(text + length - 8));
        if (!found) return nullptr;
    } else if (length >= 4 && length < 8) {
        const std::uint64_t words = load<std::uint32_t>(text) |
                                    (std::uint64_t{load<std::uint32_t>(text + length - 4)} << 32);
        if (!hasZeroByte(words)) return nullptr;
    }
    // Reached for lengths below 4 or above 32, or once a word test finds a zero byte. memchr then
    // gives the NUL's exact position.
    return std::memchr(text, '\0', length);
}

std::int32_t checkedLength(std::size_t size) {
    // The wire count is a signed 32-bit integer, so a longer text or binary cannot be framed and
    // is rejected before anything is written.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("Value too large to write: %zu bytes", size));
    }
    return static_cast<std::int32_t>(size);
}

}  // namespace

// The default constructor accepts unversioned messages when reading but always writes versioned
// ones.
PTBinaryProtocol::PTBinaryProtocol(std::shared_ptr<PTTransport> transport)
    : PTBinaryProtocol(std::move(transport), false, true) {}

// mMemory is non-null only when the transport is a PTMemoryBuffer. That enables the direct paths
// below, and the shared pointer keeps the buffer alive for as long as mMemory is used.
PTBinaryProtocol::PTBinaryProtocol(std::shared_ptr<PTTransport> transport, bool strictRead,
                                   bool strictWrite)
    : mTransport(std::move(transport)),
      mMemory(dynamic_cast<PTMemoryBuffer*>(mTransport.get())),
      mStrictRead(strictRead),
      mStrictWrite(strictWrite) {}

void PTBinaryProtocol::writeRaw(const std::uint8_t* bytes, std::size_t length) {
    if (mMemory) {
        mMemory->append(bytes, length);
    } else {
        mTransport->write(bytes, 0, length);
    }
}

void PTBinaryProtocol::readRaw(std::uint8_t* bytes, std::int32_t length) {
    // A negative length, or one the buffer cannot supply (peek returns null), skips the direct
    // copy.
    if (mMemory && length >= 0) {
        if (const std::uint8_t* from = mMemory->peek(static_cast<std::size_t>(length))) {
            // An empty string's buffer may be null: copy nothing then.
            if (length > 0) std::memcpy(bytes, from, static_cast<std::size_t>(length));
            mMemory->consume(static_cast<std::size_t>(length));
            return;
        }
    }
    // The transport reports a short or negative read.
    mTransport->readAll(bytes, 0, length);
}

void PTBinaryProtocol::requireAvailable(std::int32_t length) const {
    const auto remaining = mTransport->remainingBytes();
    // A transport that cannot tell how many bytes it has left returns no count, so only negative
    // lengths are rejected for it.
    if (length < 0 || (remaining && *remaining < static_cast<std::size_t>(length))) {
        throw PTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
    }
}

// Writing

void PTBinaryProtocol::writeMessageBeginWithName(std::string_view name, int type,
                                                 std::int32_t sequenceID) {
    // The strict form puts the version and type into one negative word ahead of the name. The
    // other form begins with the name's length, which is how the reader tells the two apart.
    if (mStrictWrite) {
        writeI32(static_cast<std::int32_t>(kVersion1 | static_cast<std::uint8_t>(type)));
        writeString(name);
        writeI32(sequenceID);
    } else {
        writeString(name);
        writeByte(static_cast<std::uint8_t>(type));
        writeI32(sequenceID);
    }
}

// The name is not written. A field header is the type byte followed by the 16-bit big-endian id,
// sent as one 3-byte write.
void PTBinaryProtocol::writeFieldBeginWithName(std::string_view, int type, int fieldID) {
    std::uint8_t bytes[3];
    bytes[0] = static_cast<std::uint8_t>(type);
    storeBigEndian(static_cast<std::uint16_t>(fieldID), bytes + 1);
    writeFixed(bytes);
}

void PTBinaryProtocol::writeFieldStop() {
    writeByte(PTTypeStop);
}

void PTBinaryProtocol::writeByte(std::uint8_t value) {
    const std::uint8_t bytes[1] = {value};
    writeFixed(bytes);
}

void PTBinaryProtocol::writeBool(bool value) {
    writeByte(value ? 1 : 0);
}

void PTBinaryProtocol::writeI16(std::int16_t value) {
    std::uint8_t bytes[2];
    storeBigEndian(static_cast<std::uint16_t>(value), bytes);
    writeFixed(bytes);
}

void PTBinaryProtocol::writeI32(std::int32_t value) {
    std::uint8_t bytes[4];
    storeBigEndian(static_cast<std::uint32_t>(value), bytes);
    writeFixed(bytes);
}

void PTBinaryProtocol::writeI64(std::int64_t value) {
    std::uint8_t bytes[8];
    storeBigEndian(static_cast<std::uint64_t>(value), bytes);
    writeFixed(bytes);
}

void PTBinaryProtocol::writeDouble(double value) {
    // The double's bit pattern is sent unchanged as a big-endian 64-bit integer, so it reads back
    // exactly, including NaN payloads.
    writeI64(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value)));
}

void PTBinaryProtocol::writeString(std::string_view value) {
    if (mMemory &&
        value.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // The count goes in front of the bytes, which are copied up to their first NUL in
        // the same pass that looks for it.
        std::uint8_t* out = mMemory->spare(4 + value.size());
        // memccpy returns a pointer just past the NUL it copied, or null when the text has none.
        // For "ab\0c", three bytes are copied, end is out + 7 and the length is 2.
        const void* end =
            value.empty() ? nullptr : memccpy(out + 4, value.data(), '\0', value.size());
        const std::size_t length =
            end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (out + 4)) - 1
                : value.size();
        storeBigEndian(static_cast<std::uint32_t>(length), out);
        // Only the 4-byte count and the bytes up to the NUL are committed, and the rest of the
        // spare space is given back.
        mMemory->commit(4 + length);
        return;
    }
    // find returns npos when there is no NUL, and substr then keeps the whole text, so both paths
    // send the same bytes.
    value = value.substr(0, value.find('\0'));
    writeI32(checkedLength(value.size()));
    writeRaw(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

void PTBinaryProtocol::writeBinary(std::span<const std::uint8_t> value) {
    // Binary values are not cut at a NUL, unlike texts.
    writeI32(checkedLength(value.size()));
    writeRaw(value.data(), value.size());
}

void PTBinaryProtocol::writeListBeginWithElementType(int elementType, std::int32_t size) {
    writeByte(static_cast<std::uint8_t>(elementType));
    writeI32(size);
}

void PTBinaryProtocol::writeSetBeginWithElementType(int elementType, std::int32_t size) {
    writeByte(static_cast<std::uint8_t>(elementType));
    writeI32(size);
}

void PTBinaryProtocol::writeMapBeginWithKeyType(int keyType, int valueType, std::int32_t size) {
    writeByte(static_cast<std::uint8_t>(keyType));
    writeByte(static_cast<std::uint8_t>(valueType));
    writeI32(size);
}

// Reading

void PTBinaryProtocol::readMessageBeginReturningName(std::string* name, int* type,
                                                     std::int32_t* sequenceID) {
    const std::int32_t word = readI32();
    std::string messageName;
    int messageType = 0;
    // A negative first word can only be the versioned form, because a name's length is never
    // negative. The type is the low byte and the version comes from the masked bits.
    if (word < 0) {
        const auto version = static_cast<std::uint32_t>(word) & kVersionMask;
        if (version != kVersion1) {
            throw PTProtocolException::exceptionWithReason("Bad version in readMessageBegin");
        }
        messageType = static_cast<int>(static_cast<std::uint32_t>(word) & 0xff);
        messageName = readString();
    } else {
        if (mStrictRead) {
            throw PTProtocolException::exceptionWithReason(
                "Missing version in readMessageBegin, old client?");
        }
        // A limit of 0 or less disables the size check on the old form's name length.
        if (mMessageSizeLimit > 0 && word > mMessageSizeLimit) {
            throw PTProtocolException::exceptionWithReason(
                platform::format("Message too big.  Size limit is: %d Message size is: %d",
                                 mMessageSizeLimit, word));
        }
        messageName = readStringBody(word);
        messageType = readByte();
    }
    const std::int32_t sequence = readI32();
    if (name) *name = std::move(messageName);
    if (type) *type = messageType;
    if (sequenceID) *sequenceID = sequence;
}

void PTBinaryProtocol::readFieldHeader(int* type, int* fieldID) {
    const int fieldType = readByte();
    if (type) *type = fieldType;
    // A stop marker has no id after it, so fieldID is left untouched when the type is stop.
    if (fieldType != PTTypeStop) {
        const int id = readI16();
        if (fieldID) *fieldID = id;
    }
}

void PTBinaryProtocol::assignText(std::string& text, const char* body, std::size_t length) {
    const void* nul = findNul(body, length);
    const std::size_t size =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - body) : length;
    try {
        text.assign(body, size);
    } catch (const std::bad_alloc&) {
        // An allocation failure is turned into a protocol exception, so callers that catch
        // PTException, such as the envelope reader, receive it as a decode failure.
        throw PTProtocolException::exceptionWithReason(
            platform::format("Unable to allocate memory in %s, size: %i",
                             "-[PTBinaryProtocol readStringBody:]", static_cast<int>(length)));
    }
}

std::string PTBinaryProtocol::readStringBody(std::int32_t length) {
    std::string body;
    if (mMemory && length >= 0) {
        // The text ends at its first NUL among the counted bytes; all of them are consumed.
        // A length the buffer cannot deliver takes the checked road below.
        if (const std::uint8_t* from = mMemory->peek(static_cast<std::size_t>(length))) {
            assignText(body, reinterpret_cast<const char*>(from), static_cast<std::size_t>(length));
            // All counted bytes are consumed even when the text stops at a NUL, so the next field
            // starts where the writer put it.
            mMemory->consume(static_cast<std::size_t>(length));
            return body;
        }
    }
    // The length is checked before resizing, so a corrupt count cannot cause a huge allocation
    // when the transport knows how many bytes remain.
    requireAvailable(length);
    try {
        body.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("Unable to allocate memory in %s, size: %i",
                             "-[PTBinaryProtocol readStringBody:]", length));
    }
    readRaw(reinterpret_cast<std::uint8_t*>(body.data()), length);
    // strlen cuts at the first NUL, as assignText does on the direct path, so both paths return
    // the same text.
    body.resize(std::strlen(body.c_str()));
    return body;
}

platform::Bytes PTBinaryProtocol::readBinary() {
    const std::int32_t length = readI32();
    // As with texts, a declared length larger than what remains is rejected before memory is
    // allocated.
    requireAvailable(length);
    platform::Bytes data;
    try {
        data.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        throw PTProtocolException::exceptionWithReason(platform::format(
            "Out of memory.  Unable to allocate %d bytes trying to read binary data.", length));
    }
    readRaw(data.data(), length);
    return data;
}
