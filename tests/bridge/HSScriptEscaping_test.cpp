#include "bridge/HSScriptEscaping.h"

#include <gtest/gtest.h>

TEST(HSScriptEscaping, NothingCanEndTheStringLiteral) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"app://plain?a=1&b=%22", "app://plain?a=1&b=%22"},
        {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
        {"line\nbreak\rhere", "line\\nbreak\\rhere"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u2028par\\u2029"},
        {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},  // other UTF-8 stays
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hs_escapedForScriptString(c.text), c.want) << c.text;
}
