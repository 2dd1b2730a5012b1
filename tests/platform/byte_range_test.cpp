/*
 * Tests how ByteRange turns an optional Range header and a body length into a kind (whole, partial
 * or unsatisfiable), a first byte and a length. It also tests the Content-Range text each answer
 * would carry.
 */
#include <gtest/gtest.h>

#include "platform/ByteRange.h"

using platform::ByteRange;
using Kind = platform::ByteRange::Kind;

namespace {

TEST(ByteRange, ReadsTheRangeOfABodyOfTenBytes) {
    struct Case {
        std::optional<std::string> header;
        Kind kind;
        std::uint64_t first, length;
        const char* contentRange;  // partial and unsatisfiable answers
    };
    const Case cases[] = {
        {std::nullopt, Kind::Whole, 0, 10, nullptr},
        {"bytes=0-4", Kind::Partial, 0, 5, "bytes 0-4/10"},
        {"bytes=2-", Kind::Partial, 2, 8, "bytes 2-9/10"},
        {"bytes=8-100", Kind::Partial, 8, 2, "bytes 8-9/10"},  // clamped to the end
        {"bytes=-3", Kind::Partial, 7, 3, "bytes 7-9/10"},
        {"bytes=-30", Kind::Partial, 0, 10, "bytes 0-9/10"},
        {"Bytes=9-9 ", Kind::Partial, 9, 1, "bytes 9-9/10"},
        {"bytes=10-", Kind::Unsatisfiable, 0, 0, "bytes */10"},
        {"bytes=-0", Kind::Unsatisfiable, 0, 0, "bytes */10"},
        // Forms we do not serve are read as no header: the whole body.
        {"bytes=0-1,4-5", Kind::Whole, 0, 10, nullptr},
        {"items=0-1", Kind::Whole, 0, 10, nullptr},
        {"bytes=5-2", Kind::Whole, 0, 10, nullptr},
        {"bytes=-", Kind::Whole, 0, 10, nullptr},
        {"bytes=+1-2", Kind::Whole, 0, 10, nullptr},
        {"bytes=99999999999999999999-", Kind::Whole, 0, 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        const auto range = ByteRange::fromHeader(c.header, 10);
        EXPECT_EQ(range.kind, c.kind);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.length, c.length);
        // Whole answers carry no Content-Range, so the text is only checked where a case gives
        // one.
        if (c.contentRange) {
            EXPECT_EQ(range.contentRange(10), c.contentRange);
        }
    }
}

// With an empty body, any range is unsatisfiable, and no header yields a whole answer of length
// zero.
TEST(ByteRange, NothingCanBeServedFromAnEmptyBody) {
    EXPECT_EQ(ByteRange::fromHeader("bytes=0-", 0).kind, Kind::Unsatisfiable);
    EXPECT_EQ(ByteRange::fromHeader("bytes=-5", 0).kind, Kind::Unsatisfiable);
    EXPECT_EQ(ByteRange::fromHeader(std::nullopt, 0).length, 0u);
}

}  // namespace
