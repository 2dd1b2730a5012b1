#include "platform/Text.h"

#include <gtest/gtest.h>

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
