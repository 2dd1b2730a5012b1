#include "analytics/report/PTBinaryProtocol.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTTransportException.h"
#include "platform/Format.h"

namespace {

// One byte swap (on a little-endian machine) and one unaligned copy per value.
template <class U>
U toBigEndian(U value) {
    if constexpr (std::endian::native == std::endian::big || sizeof(U) == 1) {
        return value;
    } else if constexpr (sizeof(U) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(U) == 4) {
        return __builtin_bswap32(value);
    } else {
        return __builtin_bswap64(value);
    }
}

template <class U>
void storeBigEndian(U value, std::uint8_t* out) {
    value = toBigEndian(value);
    std::memcpy(out, &value, sizeof value);
}

template <class U>
U loadBigEndian(const std::uint8_t* in) {
    U value;
    std::memcpy(&value, in, sizeof value);
    return toBigEndian(value);
}

// Most texts of a record are a few bytes long: a plain loop beats a call for them.
const void* findNul(const char* text, std::size_t length) {
    if (length > 32) return std::memchr(text, '\0', length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') return text + i;
    }
    return nullptr;
}

std::int32_t checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("Value too large to write: %zu bytes", size));
    }
    return static_cast<std::int32_t>(size);
}

}  // namespace

PTBinaryProtocol::PTBinaryProtocol(std::shared_ptr<PTTransport> transport)
    : PTBinaryProtocol(std::move(transport), false, true) {}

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
    if (length < 0 || (remaining && *remaining < static_cast<std::size_t>(length))) {
        throw PTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
    }
}

// Writing

void PTBinaryProtocol::writeMessageBeginWithName(std::string_view name, int type,
                                                 std::int32_t sequenceID) {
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
    writeI64(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value)));
}

void PTBinaryProtocol::writeString(std::string_view value) {
    if (mMemory &&
        value.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // The count goes in front of the bytes, which are copied up to their first NUL in
        // the same pass that looks for it.
        std::uint8_t* out = mMemory->spare(4 + value.size());
        const void* end =
            value.empty() ? nullptr : memccpy(out + 4, value.data(), '\0', value.size());
        const std::size_t length =
            end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (out + 4)) - 1
                : value.size();
        storeBigEndian(static_cast<std::uint32_t>(length), out);
        mMemory->commit(4 + length);
        return;
    }
    value = value.substr(0, value.find('\0'));
    writeI32(checkedLength(value.size()));
    writeRaw(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

void PTBinaryProtocol::writeBinary(std::span<const std::uint8_t> value) {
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

void PTBinaryProtocol::readStructBeginReturningName(std::string* name) {
    if (name) name->clear();
}

void PTBinaryProtocol::readFieldBeginReturningName(std::string* name, int* type, int* fieldID) {
    if (name) name->clear();
    // A field header and its id are read in one go when the buffer holds both.
    if (mMemory) {
        if (const std::uint8_t* from = mMemory->peek(3); from && from[0] != PTTypeStop) {
            const int id = static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(from + 1));
            if (type) *type = from[0];
            if (fieldID) *fieldID = id;
            mMemory->consume(3);
            return;
        }
    }
    const int fieldType = readByte();
    if (type) *type = fieldType;
    if (fieldType != PTTypeStop) {
        const int id = readI16();
        if (fieldID) *fieldID = id;
    }
}

std::uint8_t PTBinaryProtocol::readByte() {
    std::uint8_t bytes[1] = {0};
    readFixed(bytes);
    return bytes[0];
}

bool PTBinaryProtocol::readBool() {
    return readByte() == 1;
}

std::int16_t PTBinaryProtocol::readI16() {
    std::uint8_t bytes[2];
    readFixed(bytes);
    return static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(bytes));
}

std::int32_t PTBinaryProtocol::readI32() {
    std::uint8_t bytes[4];
    readFixed(bytes);
    return static_cast<std::int32_t>(loadBigEndian<std::uint32_t>(bytes));
}

std::int64_t PTBinaryProtocol::readI64() {
    std::uint8_t bytes[8];
    readFixed(bytes);
    return static_cast<std::int64_t>(loadBigEndian<std::uint64_t>(bytes));
}

double PTBinaryProtocol::readDouble() {
    return std::bit_cast<double>(static_cast<std::uint64_t>(readI64()));
}

std::string PTBinaryProtocol::readString() {
    return readStringBody(readI32());
}

std::string PTBinaryProtocol::readStringBody(std::int32_t length) {
    if (mMemory && length >= 0) {
        // The text ends at its first NUL among the counted bytes; all of them are consumed.
        // A length the buffer cannot deliver takes the checked road below.
        if (const std::uint8_t* from = mMemory->peek(static_cast<std::size_t>(length))) {
            const auto* text = reinterpret_cast<const char*>(from);
            const void* nul = findNul(text, static_cast<std::size_t>(length));
            std::string body;
            try {
                body.assign(text,
                            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                : static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                throw PTProtocolException::exceptionWithReason(
                    platform::format("Unable to allocate memory in %s, size: %i",
                                     "-[PTBinaryProtocol readStringBody:]", length));
            }
            mMemory->consume(static_cast<std::size_t>(length));
            return body;
        }
    }
    requireAvailable(length);
    std::string body;
    try {
        body.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("Unable to allocate memory in %s, size: %i",
                             "-[PTBinaryProtocol readStringBody:]", length));
    }
    readRaw(reinterpret_cast<std::uint8_t*>(body.data()), length);
    body.resize(std::strlen(body.c_str()));
    return body;
}

platform::Bytes PTBinaryProtocol::readBinary() {
    const std::int32_t length = readI32();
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

void PTBinaryProtocol::readListBeginReturningElementType(int* elementType, std::int32_t* size) {
    const int type = readByte();
    const std::int32_t count = readI32();
    if (elementType) *elementType = type;
    if (size) *size = count;
}

void PTBinaryProtocol::readSetBeginReturningElementType(int* elementType, std::int32_t* size) {
    readListBeginReturningElementType(elementType, size);
}

void PTBinaryProtocol::readMapBeginReturningKeyType(int* keyType, int* valueType,
                                                    std::int32_t* size) {
    const int key = readByte();
    const int value = readByte();
    const std::int32_t count = readI32();
    if (keyType) *keyType = key;
    if (valueType) *valueType = value;
    if (size) *size = count;
}
