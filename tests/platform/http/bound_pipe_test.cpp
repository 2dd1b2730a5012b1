#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "platform/http/BoundPipe.h"

using platform::BoundPipe;

TEST(BoundPipe, CarriesEveryByteInOrderThroughASmallRing) {
    BoundPipe pipe(7);  // odd size: reads and writes wrap at every offset
    std::vector<std::uint8_t> input(10007);
    std::iota(input.begin(), input.end(), 0);
    std::thread writer([&] {
        EXPECT_TRUE(pipe.writeAll(input));
        pipe.closeWrite();
    });
    std::vector<std::uint8_t> output;
    std::uint8_t buffer[5];
    for (;;) {
        std::size_t n = 0;
        const auto status = pipe.read(buffer, n);
        if (status == BoundPipe::ReadStatus::End) break;
        output.insert(output.end(), buffer, buffer + n);
        if (status == BoundPipe::ReadStatus::Empty) std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(output, input);
}

TEST(BoundPipe, ClosingTheReaderReleasesABlockedWriter) {
    BoundPipe pipe(4);
    const std::vector<std::uint8_t> bytes(100, 1);
    bool wrote = true;
    std::thread writer([&] { wrote = pipe.writeAll(bytes); });
    std::size_t n = 0;
    std::uint8_t buffer[4];
    while (pipe.read(buffer, n) != BoundPipe::ReadStatus::Data) std::this_thread::yield();
    pipe.closeRead();
    writer.join();
    EXPECT_FALSE(wrote);
    EXPECT_EQ(pipe.write(bytes), 0u);
}
