/*
 * Checks PADeflated against standard zlib. Output from deflatedDataPrefixedWith and deflatedData
 * must inflate with zlib's uncompress back to the source, for empty, one-byte, repetitive and
 * random inputs at several levels, with any prefix placed in front of the zlib stream. A level
 * outside the accepted range gives no result. inflatedData must round-trip, and it must refuse,
 * naming a reason in its error text, any output over its limit, short or empty streams, trailing
 * bytes and damaged data.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "analytics/util/PADeflated.h"

namespace {

platform::Bytes inflate(std::span<const std::uint8_t> compressed, std::size_t originalSize) {
    // The one spare byte makes a stream that inflates to more than originalSize either fail in
    // uncompress or come back longer, so the equality checks catch it; length returns holding the
    // bytes actually written.
    platform::Bytes out(originalSize + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(
        uncompress(out.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())),
        Z_OK);
    out.resize(length);
    return out;
}

TEST(Deflated, StandardZlibInflatesTheOutput) {
    // The fixed seed gives the same noise on every run; the text repeats a 19-byte pattern 5000
    // times, 95000 bytes in all.
    std::mt19937 random(7);
    platform::Bytes noise(100000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    platform::Bytes text;
    for (int i = 0; i < 5000; ++i) {
        for (char c : std::string("event,page,session;"))
            text.push_back(static_cast<std::uint8_t>(c));
    }
    // The sources cover an empty input, a single byte, highly repetitive text and bytes with no
    // pattern.
    const platform::Bytes sources[] = {{}, {42}, text, noise};
    for (const auto& source : sources) {
        for (int level : {PADeflated::kDefaultLevel, 0, 1, 9}) {
            const auto compressed =
                PADeflated::deflatedDataPrefixedWith(std::nullopt, level, source);
            ASSERT_TRUE(compressed) << source.size() << " at level " << level;
            // 0x78 is the zlib header byte for deflate with a 32 KiB window, so the output is a
            // zlib stream, not raw deflate or gzip.
            EXPECT_EQ((*compressed)[0], 0x78) << "zlib header";
            EXPECT_EQ(inflate(*compressed, source.size()), source);
        }
    }
    // At the default level the 95000 repetitive bytes must shrink below 4750.
    EXPECT_LT(PADeflated::deflatedData(text)->size(), text.size() / 20);
}

TEST(Deflated, PrefixGoesInFront) {
    const platform::Bytes prefix = {0xCA, 0xFE};
    const platform::Bytes source(1000, 'a');
    const auto out = PADeflated::deflatedDataPrefixedWith(prefix, 6, source);
    ASSERT_TRUE(out);
    EXPECT_EQ(platform::Bytes(out->begin(), out->begin() + 2), prefix);
    // The zlib stream starts right after the two prefix bytes.
    EXPECT_EQ(inflate(std::span(*out).subspan(2), source.size()), source);
}

TEST(Deflated, BadLevelGivesNothing) {
    // Level 42 lies outside zlib's 0 to 9, so the result is an empty optional.
    EXPECT_FALSE(PADeflated::deflatedDataPrefixedWith(std::nullopt, 42, platform::Bytes(10, 1)));
}

TEST(Deflated, InflatingKeepsToItsBoundAndRefusesDamagedStreams) {
    platform::Bytes text(50000);
    // A 251-byte period keeps the data compressible without every byte being equal.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i % 251);
    const platform::Bytes compressed = *PADeflated::deflatedData(text);
    std::string error;
    EXPECT_EQ(PADeflated::inflatedData(compressed, text.size(), error), text) << error;
    // Even empty input deflates to a stream, which inflates to zero bytes within a zero limit.
    EXPECT_EQ(PADeflated::inflatedData(*PADeflated::deflatedData({}), 0, error), platform::Bytes{});

    struct Case {
        const char* name;
        platform::Bytes input;
        std::size_t limit;
        const char* reason;
    };
    auto cut = [&](std::size_t n) {
        return platform::Bytes(compressed.begin(), compressed.begin() + n);
    };
    auto trailing = compressed;
    trailing.push_back(0);
    auto damaged = compressed;
    damaged[damaged.size() / 2] ^= 0xFF;
    const Case cases[] = {
        {"one byte short of the limit", compressed, text.size() - 1, "inflates past 49999 bytes"},
        {"cut short", cut(compressed.size() - 4), text.size(), "ends early"},
        {"only the header", cut(2), text.size(), "ends early"},
        {"nothing", {}, text.size(), "ends early"},
        {"a byte after the end", trailing, text.size(), "bytes follow"},
        {"not zlib", platform::Bytes(20, 0xAB), text.size(), "damaged"},
        {"a flipped byte", damaged, text.size(), "damaged"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(PADeflated::inflatedData(c.input, c.limit, error)) << c.name;
        // Each reason is matched as a substring of the error text, so inflatedData's messages must
        // keep these phrases.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
