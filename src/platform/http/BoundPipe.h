// A bounded byte pipe between one writing thread and one reading side: the writer blocks
// while the buffer is full, the reader never waits for long (it is the HTTP client's
// transfer thread, which pauses a request whose body pipe is empty and resumes it when
// bytes arrive).
//
// Streaming request bodies go through it so that an upload of any size holds at most
// `capacity` bytes in memory. Either side may close: closing the writing end is the end
// of the body; closing the reading end (a cancelled request) makes every later write
// fail at once, so a writer never waits for a reader that is gone.
//
// Handing bytes from one thread to the other costs far more than copying them, so the
// pipe hands over in large pieces: a reader that asks for more than the pipe holds lends
// the rest of its buffer to the writer for a moment, and the writer copies straight into
// it; and a file the writer passes on is read by the reader itself, straight into its
// buffer, while the writer waits for its end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

class BoundPipe {
  public:
    static constexpr std::size_t kDefaultCapacity = 32768;

    explicit BoundPipe(std::size_t capacity = kDefaultCapacity);
    BoundPipe(const BoundPipe&) = delete;
    BoundPipe& operator=(const BoundPipe&) = delete;

    // Writer: waits for room (half the pipe, or all the bytes when fewer), copies as much
    // as fits and returns how much that was; 0 when the reading end is closed (or the
    // writing end already was) or `bytes` is empty.
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Writer: writes everything, repeating partial writes; false when a write took 0.
    bool writeAll(std::span<const std::uint8_t> bytes);
    // Writer: passes on everything left in the open regular file `fd`, after the bytes
    // written before, and waits until the reader has read it to its end. The file stays
    // the caller's. SourceEnd when all of it went through; SourceError when reading it
    // failed, with the errno in `error`; Closed when the pipe was closed first.
    enum class FileStatus { SourceEnd, SourceError, Closed };
    FileStatus writeAllFromFile(int fd, int& error);
    // Writer: no more bytes will come.
    void closeWrite();

    enum class ReadStatus { Data, Empty, End };
    // Reader: copies up to out.size() bytes. When the pipe holds fewer, the writer may
    // fill the rest of `out` directly for up to a moment (a fraction of a millisecond);
    // the read returns what it has then. Empty: nothing came (the writer is still open);
    // End: the writer closed and everything was read.
    ReadStatus read(std::span<std::uint8_t> out, std::size_t& count);
    // Reader: gives up; pending and later writes fail.
    void closeRead();

    // Called (from the writer's thread, outside the lock) when bytes or the end become
    // readable after a read found the pipe empty; the client uses it to resume a paused
    // request.
    void setReadableHandler(std::function<void()> handler);

    std::size_t capacity() const { return buffer_.size(); }

  private:
    std::size_t takeFromRing(std::span<std::uint8_t> out);
    void notifyReadable();

    std::mutex mutex_;
    std::condition_variable roomAvailable_;
    std::condition_variable dataAvailable_;
    std::vector<std::uint8_t> buffer_;  // ring buffer
    std::size_t head_ = 0;              // next byte to read
    std::size_t size_ = 0;              // bytes buffered
    bool writeClosed_ = false;
    bool readClosed_ = false;
    bool readerWaiting_ = false;  // the last read found nothing
    // The part of a waiting reader's buffer lent to the writer: it takes bytes before
    // the ring does (the ring is empty whenever a reader lends its buffer).
    std::uint8_t* lent_ = nullptr;
    std::size_t lentRoom_ = 0;
    std::size_t lentFilled_ = 0;
    // A file the writer passed on, read by the reader once the ring is empty; -1 when
    // none. The reader sets `fileError_` when reading it failed.
    int file_ = -1;
    int fileError_ = 0;
    std::function<void()> readable_;
};

}  // namespace platform
