/*
 * Checks preferenceColor, which reads a JSON string of '#' followed by six or eight hex digits
 * into red, green, blue and alpha from 0 to 1. Alpha is 1 when six digits are given.
 */
#include "host/HSPreferences.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(HSPreferences, ColoursAreSixOrEightHexadecimalDigits) {
    const struct {
        platform::Json value;
        std::optional<platform::Color> colour;
    } cases[] = {
        {"#ffffff", platform::Color{1, 1, 1, 1}},
        {" #FF0000 ", platform::Color{1, 0, 0, 1}},
        {"#0000ff00", platform::Color{0, 0, 1, 0}},
        {"#336699cc", platform::Color{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0xcc / 255.0}},
        {"#fff", std::nullopt},
        {"336699", std::nullopt},
        {"#33669", std::nullopt},
        {"#3366990", std::nullopt},
        {"#33g699", std::nullopt},
        {"#+36699", std::nullopt},
        {"#336699 x", std::nullopt},
        {"", std::nullopt},
        {"black", std::nullopt},
        {255, std::nullopt},
    };
    // Surrounding spaces are accepted. A short form, a missing '#', a wrong length, a non-hex
    // digit, a sign, trailing text or a non-string gives no colour.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto colour = preferenceColor(c.value);
        // ASSERT ends the test on a mismatch, so the channel reads below never touch an empty
        // optional. For example, #336699cc gives red 0x33/255 = 0.2.
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (!colour) continue;
        EXPECT_DOUBLE_EQ(colour->red, c.colour->red);
        EXPECT_DOUBLE_EQ(colour->green, c.colour->green);
        EXPECT_DOUBLE_EQ(colour->blue, c.colour->blue);
        EXPECT_DOUBLE_EQ(colour->alpha, c.colour->alpha);
    }
}

}  // namespace
