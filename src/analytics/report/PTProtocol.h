// The read and write operations of a field-tagged protocol over one transport. Records
// serialise themselves through this interface only. Every read out-parameter may be
// null: the value is then read and dropped. Failures are PTException subclasses. One
// serialisation on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analytics/report/PTTransport.h"
#include "platform/Json.h"

// The one-byte type codes announcing every value on the wire.
enum PTType : std::int8_t {
    // PTTypeStop marks the end of a struct's fields. The skip code starts each field type at this
    // code, so a field header that sets no type also ends the field loop.
    PTTypeStop = 0,
    // Codes 1, 5, 7 and 9 are not assigned. typeHasBody returns false for them, so skipping one
    // reads no bytes.
    PTTypeBool = 2,
    PTTypeByte = 3,
    PTTypeDouble = 4,
    PTTypeI16 = 6,
    PTTypeI32 = 8,
    PTTypeI64 = 10,
    // Skipping reads a string value with readBinary, so its bytes are dropped without being
    // decoded as text.
    PTTypeString = 11,
    PTTypeStruct = 12,
    PTTypeMap = 13,
    PTTypeSet = 14,
    PTTypeList = 15,
};

// These are passed as the int type of writeMessageBeginWithName and come back through the type
// out-parameter of readMessageBeginReturningName.
enum PTMessageType : std::int8_t {
    PTMessageTypeCall = 1,
    PTMessageTypeReply = 2,
    PTMessageTypeException = 3,
    PTMessageTypeOneway = 4,
};

// A struct is read as a nested sequence: struct begin, then field begin and the value and field
// end for each field until a PTTypeStop header, then struct end. The skip code follows exactly
// this order.
class PTProtocol {
  public:
    virtual ~PTProtocol() = default;

    // The protocol shares ownership of its transport. PTSerialization keeps its own pointer to the
    // memory buffer so it can collect the written bytes after the protocol is done.
    virtual std::shared_ptr<PTTransport> transport() const = 0;

    virtual void writeMessageBeginWithName(std::string_view name, int type,
                                           std::int32_t sequenceID) = 0;
    virtual void writeMessageEnd() = 0;
    virtual void writeStructBeginWithName(std::string_view name) = 0;
    virtual void writeStructEnd() = 0;
    virtual void writeFieldBeginWithName(std::string_view name, int type, int fieldID) = 0;
    virtual void writeFieldEnd() = 0;
    virtual void writeFieldStop() = 0;
    virtual void writeByte(std::uint8_t value) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeI16(std::int16_t value) = 0;
    virtual void writeI32(std::int32_t value) = 0;
    virtual void writeI64(std::int64_t value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeString(std::string_view value) = 0;
    virtual void writeBinary(std::span<const std::uint8_t> value) = 0;
    // The size is a signed 32-bit element count. The skip code runs no iterations for a zero or
    // negative size.
    virtual void writeListBeginWithElementType(int elementType, std::int32_t size) = 0;
    virtual void writeListEnd() = 0;
    virtual void writeSetBeginWithElementType(int elementType, std::int32_t size) = 0;
    virtual void writeSetEnd() = 0;
    virtual void writeMapBeginWithKeyType(int keyType, int valueType, std::int32_t size) = 0;
    virtual void writeMapEnd() = 0;

    virtual void readMessageBeginReturningName(std::string* name, int* type,
                                               std::int32_t* sequenceID) = 0;
    virtual void readMessageEnd() = 0;
    virtual void readStructBeginReturningName(std::string* name) = 0;
    virtual void readStructEnd() = 0;
    // The skip code passes null for name and fieldID, because it needs only the type.
    virtual void readFieldBeginReturningName(std::string* name, int* type, int* fieldID) = 0;
    virtual void readFieldEnd() = 0;
    virtual std::uint8_t readByte() = 0;
    virtual bool readBool() = 0;
    virtual std::int16_t readI16() = 0;
    virtual std::int32_t readI32() = 0;
    virtual std::int64_t readI64() = 0;
    virtual double readDouble() = 0;
    virtual std::string readString() = 0;
    virtual platform::Bytes readBinary() = 0;
    virtual void readListBeginReturningElementType(int* elementType, std::int32_t* size) = 0;
    virtual void readListEnd() = 0;
    virtual void readSetBeginReturningElementType(int* elementType, std::int32_t* size) = 0;
    virtual void readSetEnd() = 0;
    virtual void readMapBeginReturningKeyType(int* keyType, int* valueType, std::int32_t* size) = 0;
    virtual void readMapEnd() = 0;
};
