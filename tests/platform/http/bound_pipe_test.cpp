/*
 * Exercises BoundPipe, a bounded byte channel that one writer thread fills while the main thread
 * reads from it. In each test the writer runs on its own thread and the reader polls. The reader
 * yields when a read returns Empty and stops at End, which the writers here trigger by calling
 * closeWrite. The tests check four things: bytes keep their order across every wrap of a tiny
 * ring, a read hands back whatever is there without waiting for more, a failing source file is
 * reported with its errno, and closeRead frees a writer that is stuck on a full ring or an endless
 * file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/http/BoundPipe.h"

using platform::BoundPipe;

namespace {

// Reads everything with a buffer of `readSize` bytes, as the HTTP client does.
std::vector<std::uint8_t> readAll(BoundPipe& pipe, std::size_t readSize) {
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> buffer(readSize);
    for (;;) {
        std::size_t n = 0;
        const auto status = pipe.read(buffer, n);
        // End is checked before copying, so the n from that final call is never used.
        if (status == BoundPipe::ReadStatus::End) break;
        // Bytes are appended on both Data and Empty, so the loop does not depend on Empty leaving
        // n at zero.
        output.insert(output.end(), buffer.begin(), buffer.begin() + n);
        // Yielding on Empty gives the writer thread a chance to refill the ring before the next
        // poll.
        if (status == BoundPipe::ReadStatus::Empty) std::this_thread::yield();
    }
    return output;
}

// iota on uint8_t wraps at 256, so index 300 holds 44; every position has a known byte, which
// shows up any reordering.
std::vector<std::uint8_t> sequence(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

}  // namespace

// Reads smaller than the ring, and larger ones that the writer fills in place; writes
// of bytes and straight from a file, mixed, so pieces that go through the ring and into
// a reader's buffer must still come out in order.
TEST(BoundPipe, CarriesEveryByteInOrder) {
    // 100003 is not a multiple of the ring size or of any read size, so the last pieces are
    // partial.
    const auto input = sequence(100003);
    // The process id in the name keeps test runs that share a temp directory from clobbering each
    // other's file.
    const auto path =
        std::filesystem::temp_directory_path() / ("hs-bound-pipe-" + std::to_string(getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        // The file holds input[1000, 51000), so the three writes cover 0–1000, 1000–51000 and
        // 51000–100003 with no gap or overlap.
        out.write(reinterpret_cast<const char*>(input.data() + 1000), 50000);
    }
    // The read sizes run from smaller than the 7-byte ring up to 65536, far larger than the whole
    // ring.
    for (const std::size_t readSize : {5u, 64u, 1000u, 65536u}) {
        SCOPED_TRACE(readSize);
        BoundPipe pipe(7);  // odd size: reads and writes wrap at every offset
        std::thread writer([&] {
            EXPECT_TRUE(pipe.writeAll({input.data(), 1000}));
            const int fd = ::open(path.c_str(), O_RDONLY);
            int error = 0;
            EXPECT_EQ(pipe.writeAllFromFile(fd, error), BoundPipe::FileStatus::SourceEnd);
            ::close(fd);
            EXPECT_TRUE(pipe.writeAll({input.data() + 51000, input.size() - 51000}));
            pipe.closeWrite();
        });
        // The main thread reads while the writer runs; readAll returns only after the writer's
        // closeWrite produces End.
        EXPECT_EQ(readAll(pipe, readSize), input);
        writer.join();
    }
    std::filesystem::remove(path);
}

// The writer adds 3 bytes and then waits up to 10 s for the reader's signal before closing. If
// read held out for more bytes or for the close, the signal would come only after that timeout,
// and writerWaitedOut would be true.
TEST(BoundPipe, AReadReturnsWhatASlowWriterGaveWithoutWaitingForMore) {
    BoundPipe pipe(16);
    std::promise<void> readDone;
    bool writerWaitedOut = false;
    std::thread writer([&] {
        const std::uint8_t bytes[3] = {1, 2, 3};
        pipe.writeAll(bytes);
        writerWaitedOut =
            readDone.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        pipe.closeWrite();
    });
    std::vector<std::uint8_t> buffer(1000);
    std::size_t n = 0;
    while (pipe.read(buffer, n) == BoundPipe::ReadStatus::Empty) std::this_thread::yield();
    readDone.set_value();
    writer.join();
    // Exactly 3 shows the read gave back just what was written, despite the 1000-byte buffer.
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(writerWaitedOut);
}

TEST(BoundPipe, AFileThatCannotBeReadIsASourceError) {
    BoundPipe pipe(16);
    // Opening a directory read-only succeeds, but reading from the descriptor fails with EISDIR.
    const int fd = ::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY);
    int error = 0;
    std::thread writer([&] {
        EXPECT_EQ(pipe.writeAllFromFile(fd, error), BoundPipe::FileStatus::SourceError);
        pipe.closeWrite();
    });
    // Nothing reached the ring, so the reader gets End with no bytes once the writer closes.
    EXPECT_TRUE(readAll(pipe, 100).empty());
    writer.join();
    EXPECT_EQ(error, EISDIR);
    ::close(fd);
}

TEST(BoundPipe, ClosingTheReaderReleasesABlockedWriter) {
    // A 4-byte ring against 100 bytes makes sure writeAll blocks on a full pipe.
    BoundPipe pipe(4);
    const std::vector<std::uint8_t> bytes(100, 1);
    bool wrote = true;
    std::thread writer([&] { wrote = pipe.writeAll(bytes); });
    std::size_t n = 0;
    std::uint8_t buffer[4];
    while (pipe.read(buffer, n) != BoundPipe::ReadStatus::Data) std::this_thread::yield();
    pipe.closeRead();
    writer.join();
    // writeAll returns false when the reader goes away before every byte is accepted.
    EXPECT_FALSE(wrote);
    // After closeRead, a plain write accepts zero bytes.
    EXPECT_EQ(pipe.write(bytes), 0u);
}

TEST(BoundPipe, ClosingTheReaderReleasesAWriterWaitingOnItsFile) {
    BoundPipe pipe(16);
    // Because the source never reaches its end, writeAllFromFile can only return through
    // closeRead.
    const int fd = ::open("/dev/zero", O_RDONLY);  // never ends
    int error = 0;
    BoundPipe::FileStatus status = BoundPipe::FileStatus::SourceEnd;
    std::thread writer([&] { status = pipe.writeAllFromFile(fd, error); });
    std::vector<std::uint8_t> buffer(100);
    std::size_t n = 0;
    // Waits for a read that really carried bytes, which proves the writer is copying from the
    // file.
    while (pipe.read(buffer, n) != BoundPipe::ReadStatus::Data || n == 0) {
        std::this_thread::yield();
    }
    pipe.closeRead();
    writer.join();
    // Closed, rather than SourceEnd or SourceError, says the reader stopped the copy.
    EXPECT_EQ(status, BoundPipe::FileStatus::Closed);
    // A later call on a pipe whose reader is closed returns Closed too, without waiting on the
    // endless file.
    EXPECT_EQ(pipe.writeAllFromFile(fd, error), BoundPipe::FileStatus::Closed);
    ::close(fd);
}
