/*
 * Passes over one encoded value by reading it through the protocol and discarding it. It recurses
 * into struct fields, map entries and set or list elements, carrying a depth count so that nesting
 * past kMaxSkipDepth raises a PTProtocolException. typeHasBody lets collection loops end at once
 * when no element carries bytes.
 */
#include "analytics/report/PTProtocolUtil.h"

#include "analytics/report/PTProtocolException.h"

// Only these eleven codes carry bytes. PTTypeStop and every unlisted code read as empty.
bool PTProtocolUtil::typeHasBody(int type) {
    switch (type) {
        case PTTypeBool:
        case PTTypeByte:
        case PTTypeDouble:
        case PTTypeI16:
        case PTTypeI32:
        case PTTypeI64:
        case PTTypeString:
        case PTTypeStruct:
        case PTTypeMap:
        case PTTypeSet:
        case PTTypeList:
            return true;
        default:
            return false;
    }
}

// The outermost value is skipped at depth 0. It and up to 64 nested levels are accepted, and the
// 65th nested level throws.
void PTProtocolUtil::skipType(int type, PTProtocol& protocol) {
    skip(type, protocol, 0);
}

void PTProtocolUtil::skip(int type, PTProtocol& protocol, int depth) {
    // The check runs before anything is read, so the refused value's bytes stay unread.
    if (depth > kMaxSkipDepth) {
        throw PTProtocolException::exceptionWithReason("Depth limit exceeded");
    }
    switch (type) {
        case PTTypeBool:
            protocol.readBool();
            break;
        case PTTypeByte:
            protocol.readByte();
            break;
        case PTTypeDouble:
            protocol.readDouble();
            break;
        case PTTypeI16:
            protocol.readI16();
            break;
        case PTTypeI32:
            protocol.readI32();
            break;
        case PTTypeI64:
            protocol.readI64();
            break;
        case PTTypeString:
            protocol.readBinary();
            break;
        case PTTypeStruct: {
            protocol.readStructBeginReturningName(nullptr);
            // A struct's fields are skipped one by one until a field header with PTTypeStop. Each
            // nested value counts one level deeper.
            for (;;) {
                int fieldType = PTTypeStop;
                protocol.readFieldBeginReturningName(nullptr, &fieldType, nullptr);
                if (fieldType == PTTypeStop) break;
                skip(fieldType, protocol, depth + 1);
                protocol.readFieldEnd();
            }
            protocol.readStructEnd();
            break;
        }
        case PTTypeMap: {
            int keyType = 0, valueType = 0;
            std::int32_t size = 0;
            protocol.readMapBeginReturningKeyType(&keyType, &valueType, &size);
            // Entries of two bodiless types occupy no bytes: a huge count would only spin.
            if (typeHasBody(keyType) || typeHasBody(valueType)) {
                // Each entry skips a key, then a value. For example, three i32-to-bool entries
                // mean six skipped values.
                for (std::int32_t i = 0; i < size; ++i) {
                    skip(keyType, protocol, depth + 1);
                    skip(valueType, protocol, depth + 1);
                }
            }
            protocol.readMapEnd();
            break;
        }
        case PTTypeSet:
        case PTTypeList: {
            int elementType = 0;
            std::int32_t size = 0;
            if (type == PTTypeSet) {
                protocol.readSetBeginReturningElementType(&elementType, &size);
            } else {
                protocol.readListBeginReturningElementType(&elementType, &size);
            }
            if (typeHasBody(elementType)) {
                for (std::int32_t i = 0; i < size; ++i) skip(elementType, protocol, depth + 1);
            }
            if (type == PTTypeSet) {
                protocol.readSetEnd();
            } else {
                protocol.readListEnd();
            }
            break;
        }
        // Bodiless codes fall through here and read nothing, matching typeHasBody.
        default:
            break;
    }
}
