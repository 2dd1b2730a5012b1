// An in-memory transport: writes append to one growable array, reads consume from a
// read position. Once 4096 or more bytes have been consumed the consumed prefix is
// dropped (the buffer then starts at the next unread byte, position 0), so a long read
// does not keep the whole input alive. The bytes are moved only once the dropped part
// outweighs the rest, which keeps a long read linear. One serialisation on one thread
// at a time.
#pragma once

#include <span>

#include "analytics/report/PTTransport.h"
#include "platform/Json.h"

class PTMemoryBuffer : public PTTransport {
  public:
    static constexpr std::size_t kCompactionThreshold = 4096;

    PTMemoryBuffer() = default;
    // A private copy of the bytes, read position 0.
    explicit PTMemoryBuffer(std::span<const std::uint8_t> data);

    std::int32_t readAll(std::uint8_t* destination, std::size_t offset,
                         std::int32_t length) override;
    void write(const std::uint8_t* source, std::size_t offset, std::size_t length) override;
    void flush() override {}
    std::optional<std::size_t> remainingBytes() const override;

    // The whole content from byte 0 (not from the read position).
    platform::Bytes getBuffer() const;
    std::size_t offset() const { return mOffset; }

  private:
    void compact();

    platform::Bytes mBuffer;
    std::size_t mStart = 0;   // bytes before this were dropped but not yet moved out
    std::size_t mOffset = 0;  // read position, counted from mStart
};
