#include "analytics/report/PTMemoryBuffer.h"

#include <cstring>

#include "analytics/report/PTTransportException.h"

PTMemoryBuffer::PTMemoryBuffer(std::span<const std::uint8_t> data)
    : mBuffer(data.begin(), data.end()) {}

std::int32_t PTMemoryBuffer::readAll(std::uint8_t* destination, std::size_t offset,
                                     std::int32_t length) {
    // Widened with its sign and compared unsigned, a negative length is always too large.
    const auto wanted = static_cast<std::uint64_t>(static_cast<std::int64_t>(length));
    const std::uint64_t remaining = mBuffer.size() - mStart - mOffset;
    if (remaining < wanted) {
        throw PTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
    }
    if (length > 0) {
        std::memcpy(destination + offset, mBuffer.data() + mStart + mOffset,
                    static_cast<std::size_t>(length));
    }
    mOffset += static_cast<std::size_t>(length);
    if (mOffset >= kCompactionThreshold) compact();
    return length;
}

void PTMemoryBuffer::compact() {
    mStart += mOffset;
    mOffset = 0;
    if (mStart >= mBuffer.size() - mStart) {
        mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart));
        mStart = 0;
    }
}

platform::Bytes PTMemoryBuffer::getBuffer() const {
    return platform::Bytes(mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart), mBuffer.end());
}

void PTMemoryBuffer::write(const std::uint8_t* source, std::size_t offset, std::size_t length) {
    if (length == 0) return;
    mBuffer.insert(mBuffer.end(), source + offset, source + offset + length);
}

std::optional<std::size_t> PTMemoryBuffer::remainingBytes() const {
    return mBuffer.size() - mStart - mOffset;
}
