// The big-endian, field-tagged binary encoding of report records, with versioned
// (strict) or old-style message headers and an optional size limit on old-style message
// names. Holds its transport for its whole life. One serialisation on one thread.
#pragma once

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
    void readStructBeginReturningName(std::string* name) override;
    void readStructEnd() override {}
    // The type is the byte as read (0-255); the field id is read only when it is not stop.
    void readFieldBeginReturningName(std::string* name, int* type, int* fieldID) override;
    void readFieldEnd() override {}
    std::uint8_t readByte() override;
    // True only for the byte 1.
    bool readBool() override;
    std::int16_t readI16() override;
    std::int32_t readI32() override;
    std::int64_t readI64() override;
    double readDouble() override;
    // Decoded up to the first NUL byte among the counted bytes.
    std::string readString() override;
    platform::Bytes readBinary() override;
    void readListBeginReturningElementType(int* elementType, std::int32_t* size) override;
    void readListEnd() override {}
    void readSetBeginReturningElementType(int* elementType, std::int32_t* size) override;
    void readSetEnd() override {}
    void readMapBeginReturningKeyType(int* keyType, int* valueType, std::int32_t* size) override;
    void readMapEnd() override {}

  private:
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
    void readFixed(std::uint8_t (&bytes)[N]) {
        if (mMemory) {
            if (const std::uint8_t* from = mMemory->peek(N)) {
                std::memcpy(bytes, from, N);
                mMemory->consume(N);
                return;
            }
        }
        readRaw(bytes, static_cast<std::int32_t>(N));
    }
    // Refuses a length the transport cannot deliver before anything is allocated for it.
    void requireAvailable(std::int32_t length) const;
    std::string readStringBody(std::int32_t length);

    std::shared_ptr<PTTransport> mTransport;
    PTMemoryBuffer* mMemory = nullptr;  // mTransport when it is a memory buffer
    bool mStrictRead = false;
    bool mStrictWrite = true;
    std::int32_t mMessageSizeLimit = 0;
};
