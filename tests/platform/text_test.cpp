#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace std::string_literals;

TEST(Text, AsciiCaseFoldingLeavesOtherBytesAlone) {
    struct Case {
        std::string text, lower;
    } cases[] = {
        {"", ""},
        {"HsBridge://X", "hsbridge://x"},
        {"ÄÖÜ-İ", "ÄÖÜ-İ"},  // only A-Z fold
        {"A\0B"s, "a\0b"s},  // an embedded NUL does not end the text
    };
    for (const auto& c : cases) EXPECT_EQ(platform::asciiLowercase(c.text), c.lower) << c.text;

    struct Pair {
        std::string a, b;
        bool equal;
    } pairs[] = {
        {"Content-Type", "content-type", true},
        {"rc", "RC", true},
        {"rc", "rcx", false},
        {"É", "é", false},
        {"a\0b"s, "A\0C"s, false},
        {"", "", true},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(platform::asciiEqualIgnoringCase(p.a, p.b), p.equal) << p.a << " / " << p.b;
}

TEST(Text, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"é 中 😀", true},
        {"nul\0inside"s, true},
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"ok\0\xFF"s, false},         // bad after a NUL
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, Utf8Sequences) {
    struct Case {
        std::string bytes;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"a", 0},                 // ASCII is no multi-byte sequence
        {"\x80", 0},              // a stray continuation byte
        {"\xC3\xA9x", 2},         // é, then more text
        {"\xC3", 0},              // truncated
        {"\xC1\xBF", 0},          // overlong
        {"\xE0\x9F\xBF", 0},      // overlong
        {"\xE2\x82\xAC", 3},      // €
        {"\xED\x9F\xBF", 3},      // U+D7FF, the last before the surrogates
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF0\x8F\xBF\xBF", 0},  // overlong
        {"\xF0\x9F\x98\x80", 4},  // 😀
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xF0\x9F\x98", 0},  // truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::utf8SequenceLength(c.bytes), c.length) << c.bytes;

    struct Encoding {
        std::uint32_t code;
        std::string bytes;
    } encodings[] = {
        {0x24, "$"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& e : encodings) {
        std::string text = "a";
        platform::appendUtf8(text, e.code);
        EXPECT_EQ(text, "a" + e.bytes) << e.code;
    }
}

TEST(Text, HexDigits) {
    struct Case {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {' ', -1}, {'\xC3', -1}};
    for (const auto& c : cases) EXPECT_EQ(platform::hexDigitValue(c.c), c.value) << c.c;
}

TEST(Text, HtmlEscaping) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"", ""},
        {"Start Page at 'www/x.html'", "Start Page at 'www/x.html'"},
        {"<script>a && \"b\"</script>", "&lt;script&gt;a &amp;&amp; \"b\"&lt;/script&gt;"},
        {"é\0<"s, "é\0&lt;"s},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::htmlEscaped(c.text), c.escaped) << c.text;
    EXPECT_EQ(platform::htmlEscaped("Figs & \"Dates\" <b> 'x'", true),
              "Figs &amp; &quot;Dates&quot; &lt;b&gt; &#39;x&#39;");
}
