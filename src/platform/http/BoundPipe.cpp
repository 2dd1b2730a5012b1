#include "platform/http/BoundPipe.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform {

namespace {
constexpr std::chrono::microseconds kRefillWait{200};
}  // namespace

BoundPipe::BoundPipe(std::size_t capacity) : buffer_(std::max<std::size_t>(1, capacity)) {}

std::size_t BoundPipe::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    std::size_t copied = 0;
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        const std::size_t cap = buffer_.size();
        // A full pipe lets the writer in again once half of it is free, so writes stay
        // large instead of trickling in a few bytes at a time.
        const std::size_t wanted = std::min(bytes.size(), std::max<std::size_t>(1, cap / 2));
        roomAvailable_.wait(lock,
                            [&] { return readClosed_ || writeClosed_ || size_ + wanted <= cap; });
        if (readClosed_ || writeClosed_) return 0;
        copied = std::min(bytes.size(), cap - size_);
        std::size_t tail = (head_ + size_) % cap;
        const std::size_t first = std::min(copied, cap - tail);
        std::memcpy(buffer_.data() + tail, bytes.data(), first);
        std::memcpy(buffer_.data(), bytes.data() + first, copied - first);
        size_ += copied;
        wake = std::exchange(readerWaiting_, false);
    }
    dataAvailable_.notify_one();
    if (wake) notifyReadable();
    return copied;
}

bool BoundPipe::writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t n = write(bytes);
        if (n == 0) return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

void BoundPipe::closeWrite() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (writeClosed_) return;
        writeClosed_ = true;
        wake = std::exchange(readerWaiting_, false);
    }
    roomAvailable_.notify_all();
    dataAvailable_.notify_all();
    if (wake) notifyReadable();
}

BoundPipe::ReadStatus BoundPipe::read(std::span<std::uint8_t> out, std::size_t& count) {
    count = 0;
    {
        std::unique_lock lock(mutex_);
        if (size_ == 0 && !writeClosed_ && !readClosed_) {
            // A writer that keeps up refills the pipe within microseconds: a moment's
            // wait spares the reader a pause and a wake-up for each refill, which would
            // cost more than the copy itself. A slow writer costs the reader no more
            // than this moment.
            dataAvailable_.wait_for(lock, kRefillWait,
                                    [&] { return size_ > 0 || writeClosed_ || readClosed_; });
        }
        if (size_ == 0) {
            if (writeClosed_ || readClosed_) return ReadStatus::End;
            readerWaiting_ = true;
            return ReadStatus::Empty;
        }
        const std::size_t cap = buffer_.size();
        count = std::min(out.size(), size_);
        const std::size_t first = std::min(count, cap - head_);
        std::memcpy(out.data(), buffer_.data() + head_, first);
        std::memcpy(out.data() + first, buffer_.data(), count - first);
        head_ = (head_ + count) % cap;
        size_ -= count;
    }
    roomAvailable_.notify_all();
    return ReadStatus::Data;
}

void BoundPipe::closeRead() {
    {
        std::lock_guard lock(mutex_);
        readClosed_ = true;
        size_ = 0;
    }
    roomAvailable_.notify_all();
    dataAvailable_.notify_all();
}

void BoundPipe::setReadableHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    readable_ = std::move(handler);
}

void BoundPipe::notifyReadable() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = readable_;
    }
    if (handler) handler();
}

}  // namespace platform
