// One record to bytes and back, each time over a fresh memory buffer and binary
// protocol, as every serialisation of the library does. Reading throws the protocol's
// exceptions. Any thread; nothing is shared between calls.
#pragma once

#include <memory>
#include <span>

#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTMemoryBuffer.h"

class PTSerialization {
  public:
    template <class Record>
    static platform::Bytes bytesOfRecord(const Record& record) {
        auto buffer = std::make_shared<PTMemoryBuffer>();
        PTBinaryProtocol protocol(buffer);
        record.write(protocol);
        return buffer->getBuffer();
    }

    // Reads `record` from the start of the bytes; trailing bytes are left unread.
    template <class Record>
    static void readRecord(Record& record, std::span<const std::uint8_t> bytes) {
        auto buffer = std::make_shared<PTMemoryBuffer>(bytes);
        PTBinaryProtocol protocol(buffer);
        record.read(protocol);
    }
};
