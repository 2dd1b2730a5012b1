/*
 * Tests that format renders printf conversions as printf does, and %@ for any argument: strings,
 * Json as compact text, numbers, and an empty optional as "(null)". A conversion with no argument
 * left renders as empty text, while an unknown conversion and a trailing % are kept as written.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

using platform::format;
using platform::Json;

TEST(Format, ConversionsRenderLikePrintf) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {format("ERROR: Plugin '%@' not found", std::string("Echo")),
         "ERROR: Plugin 'Echo' not found"},
        {format("%d,%ld,%lld,%qi", 1, 2L, -3LL, 4), "1,2,-3,4"},
        {format("'%f' ms", 12.5), "'12.500000' ms"},
        {format("%.2f|%02X|%x", 3.14159, 10, 255), "3.14|0A|ff"},
        {format("100%% %s", "done"), "100% done"},
        {format("%@ %@ %@", Json{{"a", 1}}, Json("text"), 7), "{\"a\":1} text 7"},
        {format("%@", std::optional<std::string>{}), "(null)"},
        {format("missing %@ and %d"), "missing  and "},
        {format("unknown %k stays"), "unknown %k stays"},
        {format("trailing %"), "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
