// An in-memory transport: writes append to one growable array, reads consume from a
// read position. Once 4096 or more bytes have been consumed the consumed prefix is
// dropped (the buffer then starts at the next unread byte, position 0). Reads never move
// bytes for that: the dropped prefix is reclaimed by a later write that needs the room,
// and only once it outweighs the rest, which keeps any mix of reads and writes linear.
// The protocol reaches the inline append and read helpers directly, so writing or
// reading a 1-8 byte value is a copy into or out of spare room, not a call through the
// transport interface. One serialisation on one thread at a time.
#pragma once

#include <cstring>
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

    // Appends bytes; the same as write() without the virtual call.
    void append(const std::uint8_t* bytes, std::size_t length) {
        if (length == 0) return;  // an empty value's bytes may be null
        std::memcpy(spare(length), bytes, length);
        mSize += length;
    }
    // Room for `length` more bytes at the end; commit(n) then makes n of them content.
    std::uint8_t* spare(std::size_t length) {
        if (mBuffer.size() - mSize < length) grow(length);
        return mBuffer.data() + mSize;
    }
    void commit(std::size_t length) { mSize += length; }
    // The next `length` unread bytes, or nullptr when fewer remain; consume() then moves
    // the read position past them (copy them out first: consuming may compact).
    const std::uint8_t* peek(std::size_t length) const {
        const std::size_t at = mStart + mOffset;
        return mSize - at >= length ? mBuffer.data() + at : nullptr;
    }
    void consume(std::size_t length) {
        mOffset += length;
        if (mOffset >= kCompactionThreshold) compact();
    }

  private:
    void compact();
    void grow(std::size_t length);

    platform::Bytes mBuffer;  // content is [mStart, mSize); the rest is spare room
    std::size_t mSize = 0;
    std::size_t mStart = 0;   // bytes before this were dropped but not yet moved out
    std::size_t mOffset = 0;  // read position, counted from mStart
};
