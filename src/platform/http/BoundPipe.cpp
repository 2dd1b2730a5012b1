#include "platform/http/BoundPipe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    bool lentFull = false;
    {
        std::unique_lock lock(mutex_);
        const std::size_t cap = buffer_.size();
        // A full pipe lets the writer in again once half of it is free, so writes stay
        // large instead of trickling in a few bytes at a time.
        const std::size_t wanted = std::min(bytes.size(), std::max<std::size_t>(1, cap / 2));
        roomAvailable_.wait(lock, [&] {
            return readClosed_ || writeClosed_ || lentRoom_ > 0 || size_ + wanted <= cap;
        });
        if (readClosed_ || writeClosed_) return 0;
        if (lentRoom_ > 0) {
            copied = std::min(bytes.size(), lentRoom_);
            std::memcpy(lent_ + lentFilled_, bytes.data(), copied);
            lentFilled_ += copied;
            lentRoom_ -= copied;
            lentFull = lentRoom_ == 0;
            bytes = bytes.subspan(copied);
        }
        const std::size_t toRing = std::min(bytes.size(), cap - size_);
        const std::size_t tail = (head_ + size_) % cap;
        const std::size_t first = std::min(toRing, cap - tail);
        std::memcpy(buffer_.data() + tail, bytes.data(), first);
        std::memcpy(buffer_.data(), bytes.data() + first, toRing - first);
        size_ += toRing;
        copied += toRing;
        wake = std::exchange(readerWaiting_, false);
    }
    // A reader waiting on its lent buffer wakes once, when the buffer is full; one that
    // found the pipe empty and went away is called back.
    if (lentFull) dataAvailable_.notify_one();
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

BoundPipe::FileStatus BoundPipe::writeAllFromFile(int fd, int& error) {
    error = 0;
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        if (readClosed_ || writeClosed_) return FileStatus::Closed;
        file_ = fd;
        fileError_ = 0;
        wake = std::exchange(readerWaiting_, false);
    }
    // A reader waiting on its lent buffer takes back what it has, and reads the file
    // with its next read.
    dataAvailable_.notify_one();
    if (wake) notifyReadable();
    std::unique_lock lock(mutex_);
    roomAvailable_.wait(lock, [&] { return readClosed_ || file_ < 0; });
    if (file_ >= 0) {
        file_ = -1;
        return FileStatus::Closed;
    }
    error = fileError_;
    return error == 0 ? FileStatus::SourceEnd : FileStatus::SourceError;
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

std::size_t BoundPipe::takeFromRing(std::span<std::uint8_t> out) {
    const std::size_t cap = buffer_.size();
    const std::size_t count = std::min(out.size(), size_);
    const std::size_t first = std::min(count, cap - head_);
    std::memcpy(out.data(), buffer_.data() + head_, first);
    std::memcpy(out.data() + first, buffer_.data(), count - first);
    head_ = (head_ + count) % cap;
    size_ -= count;
    return count;
}

BoundPipe::ReadStatus BoundPipe::read(std::span<std::uint8_t> out, std::size_t& count) {
    ReadStatus status = ReadStatus::Data;
    bool wakeWriter = false;  // room was made, or the writer's file was read to its end
    {
        std::unique_lock lock(mutex_);
        count = takeFromRing(out);
        wakeWriter = count > 0;
        if (file_ >= 0 && size_ == 0 && count < out.size()) {
            // The writer waits while its file is read here, so the file's bytes come
            // right after the ring's.
            const std::span<std::uint8_t> room = out.subspan(count);
            ssize_t n;
            do {
                n = ::read(file_, room.data(), room.size());
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                count += static_cast<std::size_t>(n);
            } else {
                fileError_ = n < 0 ? errno : 0;
                file_ = -1;
                wakeWriter = true;
            }
        } else if (count < out.size() && file_ < 0 && !writeClosed_ && !readClosed_) {
            // A writer that keeps up fills the rest within microseconds: lending it the
            // buffer for a moment spares a pause and a wake-up for each refill, which
            // would cost more than the copies. A slow writer costs no more than this
            // moment.
            lent_ = out.data() + count;
            lentRoom_ = out.size() - count;
            lentFilled_ = 0;
            roomAvailable_.notify_all();
            dataAvailable_.wait_for(lock, kRefillWait, [&] {
                return lentRoom_ == 0 || file_ >= 0 || writeClosed_ || readClosed_;
            });
            count += lentFilled_;
            lent_ = nullptr;
            lentRoom_ = 0;
            lentFilled_ = 0;
        }
        if (count == 0) {
            // Nothing yet, unless the writer is done: one that is still open (or going
            // on after its file) calls back when bytes come.
            const bool ended = (writeClosed_ || readClosed_) && size_ == 0 && file_ < 0;
            status = ended ? ReadStatus::End : ReadStatus::Empty;
            if (!ended) readerWaiting_ = true;
        }
    }
    if (wakeWriter) roomAvailable_.notify_all();
    return status;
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
