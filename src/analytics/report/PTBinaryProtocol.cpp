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
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(U) - 1 - i)));
    }
}

template <class U>
U loadBigEndian(const std::uint8_t* in) {
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>((value << 8) | in[i]);
    return value;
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
    : mTransport(std::move(transport)), mStrictRead(strictRead), mStrictWrite(strictWrite) {}

void PTBinaryProtocol::writeRaw(const std::uint8_t* bytes, std::size_t length) {
    mTransport->write(bytes, 0, length);
}

void PTBinaryProtocol::readRaw(std::uint8_t* bytes, std::int32_t length) {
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
    writeByte(static_cast<std::uint8_t>(type));
    writeI16(static_cast<std::int16_t>(fieldID));
}

void PTBinaryProtocol::writeFieldStop() {
    writeByte(PTTypeStop);
}

void PTBinaryProtocol::writeByte(std::uint8_t value) {
    writeRaw(&value, 1);
}

void PTBinaryProtocol::writeBool(bool value) {
    writeByte(value ? 1 : 0);
}

void PTBinaryProtocol::writeI16(std::int16_t value) {
    std::uint8_t bytes[2];
    storeBigEndian(static_cast<std::uint16_t>(value), bytes);
    writeRaw(bytes, sizeof bytes);
}

void PTBinaryProtocol::writeI32(std::int32_t value) {
    std::uint8_t bytes[4];
    storeBigEndian(static_cast<std::uint32_t>(value), bytes);
    writeRaw(bytes, sizeof bytes);
}

void PTBinaryProtocol::writeI64(std::int64_t value) {
    std::uint8_t bytes[8];
    storeBigEndian(static_cast<std::uint64_t>(value), bytes);
    writeRaw(bytes, sizeof bytes);
}

void PTBinaryProtocol::writeDouble(double value) {
    writeI64(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value)));
}

void PTBinaryProtocol::writeString(std::string_view value) {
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
    const int fieldType = readByte();
    if (type) *type = fieldType;
    if (fieldType != PTTypeStop) {
        const int id = readI16();
        if (fieldID) *fieldID = id;
    }
}

std::uint8_t PTBinaryProtocol::readByte() {
    std::uint8_t value = 0;
    readRaw(&value, 1);
    return value;
}

bool PTBinaryProtocol::readBool() {
    return readByte() == 1;
}

std::int16_t PTBinaryProtocol::readI16() {
    std::uint8_t bytes[2];
    readRaw(bytes, sizeof bytes);
    return static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(bytes));
}

std::int32_t PTBinaryProtocol::readI32() {
    std::uint8_t bytes[4];
    readRaw(bytes, sizeof bytes);
    return static_cast<std::int32_t>(loadBigEndian<std::uint32_t>(bytes));
}

std::int64_t PTBinaryProtocol::readI64() {
    std::uint8_t bytes[8];
    readRaw(bytes, sizeof bytes);
    return static_cast<std::int64_t>(loadBigEndian<std::uint64_t>(bytes));
}

double PTBinaryProtocol::readDouble() {
    return std::bit_cast<double>(static_cast<std::uint64_t>(readI64()));
}

std::string PTBinaryProtocol::readString() {
    return readStringBody(readI32());
}

std::string PTBinaryProtocol::readStringBody(std::int32_t length) {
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
