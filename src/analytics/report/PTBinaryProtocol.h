// The big-endian, field-tagged binary encoding of report records, with versioned
// (strict) or old-style message headers and an optional size limit on old-style message
// names. Holds its transport for its whole life. One serialisation on one thread.
#pragma once

#include <bit>
#include <cstring>

#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTProtocol.h"

class PTBinaryProtocol final : public PTProtocol {
  public:
    static constexpr std::uint32_t kVersion1 = 0x80010000;
    static constexpr std::uint32_t kVersionMask = 0xffff0000;

    // Strict reading off, strict writing on.
    explicit PTBinaryProtocol(std::shared_ptr<PTTransport> transport);
    PTBinaryProtocol(std::shared_ptr<PTTransport> transport, bool strictRead, bool strictWrite);

    std::shared_ptr<PTTransport> transport() const override { return mTransport; }
    std::int32_t messageSizeLimit() const { return mMessageSizeLimit; }
    // 0 (or less) means no limit.
    void setMessageSizeLimit(std::int32_t limit) { mMessageSizeLimit = limit; }

    void writeMessageBeginWithName(std::string_view name, int type,
                                   std::int32_t sequenceID) override;
    void writeMessageEnd() override {}
    void writeStructBeginWithName(std::string_view) override {}
    void writeStructEnd() override {}
    void writeFieldBeginWithName(std::string_view name, int type, int fieldID) override;
    void writeFieldEnd() override {}
    void writeFieldStop() override;
    void writeByte(std::uint8_t value) override;
    void writeBool(bool value) override;
    void writeI16(std::int16_t value) override;
    void writeI32(std::int32_t value) override;
    void writeI64(std::int64_t value) override;
    void writeDouble(double value) override;
    // Written up to the first NUL character.
    void writeString(std::string_view value) override;
    void writeBinary(std::span<const std::uint8_t> value) override;
    void writeListBeginWithElementType(int elementType, std::int32_t size) override;
    void writeListEnd() override {}
    void writeSetBeginWithElementType(int elementType, std::int32_t size) override;
    void writeSetEnd() override {}
    void writeMapBeginWithKeyType(int keyType, int valueType, std::int32_t size) override;
    void writeMapEnd() override {}

    void readMessageBeginReturningName(std::string* name, int* type,
                                       std::int32_t* sequenceID) override;
    void readMessageEnd() override {}
    void readStructBeginReturningName(std::string* name) override {
        if (name) name->clear();
    }
    void readStructEnd() override {}
    // The type is the byte as read (0-255); the field id is read only when it is not stop.
    [[gnu::always_inline]] void readFieldBeginReturningName(std::string* name, int* type,
                                                            int* fieldID) override {
        if (name) name->clear();
        // A field header and its id are taken in one go when the buffer holds both.
        if (mMemory) {
            if (const std::uint8_t* from = mMemory->peek(1)) {
                if (from[0] == PTTypeStop) {
                    if (type) *type = PTTypeStop;
                    mMemory->consume(1);
                    return;
                }
                if (mMemory->peek(3)) {
                    if (type) *type = from[0];
                    if (fieldID) {
                        *fieldID =
                            static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(from + 1));
                    }
                    mMemory->consume(3);
                    return;
                }
            }
        }
        readFieldHeader(type, fieldID);
    }
    void readFieldEnd() override {}
    std::uint8_t readByte() override {
        std::uint8_t bytes[1] = {0};
        readFixed(bytes);
        return bytes[0];
    }
    // True only for the byte 1.
    bool readBool() override { return readByte() == 1; }
    std::int16_t readI16() override {
        std::uint8_t bytes[2];
        readFixed(bytes);
        return static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(bytes));
    }
    std::int32_t readI32() override {
        std::uint8_t bytes[4];
        readFixed(bytes);
        return static_cast<std::int32_t>(loadBigEndian<std::uint32_t>(bytes));
    }
    std::int64_t readI64() override {
        std::uint8_t bytes[8];
        readFixed(bytes);
        return static_cast<std::int64_t>(loadBigEndian<std::uint64_t>(bytes));
    }
    double readDouble() override {
        return std::bit_cast<double>(static_cast<std::uint64_t>(readI64()));
    }
    // Decoded up to the first NUL byte among the counted bytes.
    std::string readString() override {
        std::string text;
        readStringInto(text);
        return text;
    }
    // readString() into an existing string, reusing its room. On failure `text` is left
    // as it was.
    [[gnu::always_inline]] void readStringInto(std::string& text) {
        if (mMemory) {
            // The count and every counted byte are in the buffer: one copy, no checks.
            if (const std::uint8_t* from = mMemory->peek(4)) {
                const auto length = static_cast<std::int32_t>(loadBigEndian<std::uint32_t>(from));
                if (length >= 0 && mMemory->peek(4 + static_cast<std::size_t>(length))) {
                    mMemory->consume(4);  // the count and the body are two reads
                    const auto* body = reinterpret_cast<const char*>(mMemory->peek(0));
                    assignText(text, body, static_cast<std::size_t>(length));
                    mMemory->consume(static_cast<std::size_t>(length));
                    return;
                }
            }
        }
        text = readStringBody(readI32());
    }
    platform::Bytes readBinary() override;
    void readListBeginReturningElementType(int* elementType, std::int32_t* size) override {
        const int type = readByte();
        const std::int32_t count = readI32();
        if (elementType) *elementType = type;
        if (size) *size = count;
    }
    void readListEnd() override {}
    void readSetBeginReturningElementType(int* elementType, std::int32_t* size) override {
        readListBeginReturningElementType(elementType, size);
    }
    void readSetEnd() override {}
    void readMapBeginReturningKeyType(int* keyType, int* valueType, std::int32_t* size) override {
        const int key = readByte();
        const int value = readByte();
        const std::int32_t count = readI32();
        if (keyType) *keyType = key;
        if (valueType) *valueType = value;
        if (size) *size = count;
    }
    void readMapEnd() override {}

  private:
    // One byte swap (on a little-endian machine) and one unaligned copy per value.
    template <class U>
    static U fromBigEndian(U value) {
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
    static U loadBigEndian(const std::uint8_t* in) {
        U value;
        std::memcpy(&value, in, sizeof value);
        return fromBigEndian(value);
    }

    void writeRaw(const std::uint8_t* bytes, std::size_t length);
    void readRaw(std::uint8_t* bytes, std::int32_t length);
    // Fixed-size values: into and out of a memory buffer these are single inline copies.
    template <std::size_t N>
    void writeFixed(const std::uint8_t (&bytes)[N]) {
        if (mMemory) {
            std::memcpy(mMemory->spare(N), bytes, N);
            mMemory->commit(N);
        } else {
            writeRaw(bytes, N);
        }
    }
    template <std::size_t N>
    [[gnu::always_inline]] void readFixed(std::uint8_t (&bytes)[N]) {
        if (mMemory) {
            if (const std::uint8_t* from = mMemory->peek(N)) {
                std::memcpy(bytes, from, N);
                mMemory->consume(N);
                return;
            }
        }
        readRaw(bytes, static_cast<std::int32_t>(N));
    }
    // The field header through the transport's own reads.
    void readFieldHeader(int* type, int* fieldID);
    // The text of `length` counted bytes, up to the first NUL among them.
    static void assignText(std::string& text, const char* body, std::size_t length);
    // Refuses a length the transport cannot deliver before anything is allocated for it.
    void requireAvailable(std::int32_t length) const;
    std::string readStringBody(std::int32_t length);

    std::shared_ptr<PTTransport> mTransport;
    PTMemoryBuffer* mMemory = nullptr;  // mTransport when it is a memory buffer
    bool mStrictRead = false;
    bool mStrictWrite = true;
    std::int32_t mMessageSizeLimit = 0;
};
