#include "analytics/report/PTMemoryBuffer.h"

#include <algorithm>
#include <cstring>

#include "analytics/report/PTTransportException.h"

PTMemoryBuffer::PTMemoryBuffer(std::span<const std::uint8_t> data)
    : mBuffer(data.begin(), data.end()), mSize(data.size()) {}

std::int32_t PTMemoryBuffer::readAll(std::uint8_t* destination, std::size_t offset,
                                     std::int32_t length) {
    // Widened with its sign and compared unsigned, a negative length is always too large.
    const auto wanted = static_cast<std::uint64_t>(static_cast<std::int64_t>(length));
    const std::uint64_t remaining = mSize - mStart - mOffset;
    if (remaining < wanted) {
        throw PTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
    }
    if (length > 0) {
        std::memcpy(destination + offset, mBuffer.data() + mStart + mOffset,
                    static_cast<std::size_t>(length));
    }
    consume(static_cast<std::size_t>(length));
    return length;
}

void PTMemoryBuffer::compact() {
    // Only the start moves; the bytes stay where they are until a write needs the room.
    mStart += mOffset;
    mOffset = 0;
}

void PTMemoryBuffer::grow(std::size_t length) {
    // The dropped prefix is reclaimed once it outweighs the rest (so bytes are moved a
    // bounded number of times); otherwise the array doubles, which keeps appends amortised
    // constant. The new room is spare until committed.
    if (mStart && mStart >= mSize - mStart) {
        std::memmove(mBuffer.data(), mBuffer.data() + mStart, mSize - mStart);
        mSize -= mStart;
        mStart = 0;
        if (mBuffer.size() - mSize >= length) return;
    }
    mBuffer.resize(std::max({mSize + length, mBuffer.size() * 2, std::size_t{256}}));
}

platform::Bytes PTMemoryBuffer::getBuffer() const {
    return platform::Bytes(mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart),
                           mBuffer.begin() + static_cast<std::ptrdiff_t>(mSize));
}

void PTMemoryBuffer::write(const std::uint8_t* source, std::size_t offset, std::size_t length) {
    if (length == 0) return;
    append(source + offset, length);
}

std::optional<std::size_t> PTMemoryBuffer::remainingBytes() const {
    return mSize - mStart - mOffset;
}
