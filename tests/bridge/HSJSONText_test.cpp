// The bridge's quick JSON road against nlohmann::json, which it must match exactly:
// each text either reads to the very value nlohmann reads (types included), or is
// declined and left to the general reader; each value writes to dump()'s text.
#include "bridge/HSJSONText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::Json;

// Equal values of the same types all the way down (Json's == takes 1 == 1.0).
bool sameValue(const Json& a, const Json& b) {
    // Types must match before values are compared, so that a number read as unsigned, signed or
    // float by one reader cannot pass against a different kind from the other.
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Keys and values are compared pairwise in iteration order, so both objects must hold the
        // same keys in the same order, including after the duplicate "a" case.
        auto i = a.begin();
        auto j = b.begin();
        for (; i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameValue(*i, *j)) return false;
        return true;
    }
    // Floats also compare sign bits, because 0.0 == -0.0 holds for doubles and would otherwise
    // hide a lost minus sign.
    if (a.is_number_float())
        return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) &&
               a.get<double>() == b.get<double>();
    return a == b;
}

TEST(JSONTextTest, ReadsWhatNlohmannReadsOrDeclines) {
    const char* const texts[] = {
        R"([])",
        R"({})",
        " [ 1 , -2 , 3.5 ] \n",
        R"([0, -0, -0.0, 1e2, 1E-2, 2.5e+3])",
        R"([9223372036854775807, 9223372036854775808, 18446744073709551615])",
        R"([18446744073709551616, -9223372036854775808, -9223372036854775809])",
        R"([0.1, 1.7976931348623157e308, 4.9e-324, 123456789012345678901234567890])",
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u0000\u001f\u00e9\u20AC", "caf\u00E9 \ud83d\ude00"])",
        "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"]",
        R"({"a":1,"b":[true,false,null],"a":2,"c":{"d":"e"}})",
        R"([["callback1","Echo","echo",["x"]],["INVALID","S","a",[{"HSType":"ArrayBuffer","data":"AAE="}]]])",
        // Declined or refused: nlohmann's errors, and what only the general road takes.
        "",
        " ",
        "[",
        "[1,]",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[+1]",
        "[1e]",
        "[1e400]",
        "[1e-400]",
        "[tru]",
        "[nul]",
        "{\"a\" 1}",
        "{a:1}",
        "[1] x",
        "\"a\"",
        "5",
        "[\"\x01\"]",
        "[\"\xFF\"]",
        "[\"\xC0\x80\"]",
        "[\"\xED\xA0\x80\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"\xE2\x82\"]",
        "[\"a",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "\xEF\xBB\xBF[1]",
    };
    // Only one direction is checked: a text the quick reader takes must be read by nlohmann to the
    // same value. A declined text is never compared, since declining hands it to the general
    // reader.
    for (const char* text : texts) {
        Json quick;
        const bool read = hs_readJSONText(text, quick);
        Json expected;
        bool nlohmannReads = true;
        try {
            expected = Json::parse(text);
        } catch (const Json::exception&) {
            nlohmannReads = false;
        }
        if (read) {
            // ASSERT stops the test at the first text taken here but refused by nlohmann, since
            // expected would still be a default value.
            ASSERT_TRUE(nlohmannReads) << text;
            EXPECT_TRUE(sameValue(quick, expected)) << text << "\n" << quick.dump();
        }
    }
    // The batches the page sends are taken.
    Json value;
    EXPECT_TRUE(hs_readJSONText(R"([["Echo1","Echo","echo",["x",1,2.5,{"k":null}]]])", value));
    // 512 nested arrays are accepted and 513 are refused, so the depth limit falls exactly between
    // the two.
    EXPECT_TRUE(hs_readJSONText(std::string(512, '[') + std::string(512, ']'), value));
    EXPECT_FALSE(hs_readJSONText(std::string(513, '[') + std::string(513, ']'), value));
}

TEST(JSONTextTest, UnpairedSurrogatesReadAsReplacementCharacters) {
    Json value;
    // In the third string the first high surrogate is followed by another high surrogate, so it
    // alone becomes a replacement character and the following pair still forms one character.
    ASSERT_TRUE(
        hs_readJSONText(R"(["\ud83d", "a\udc00b", "\ud83d\ud83d\ude00", "\ud83d\n"])", value));
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(value, Json::array({fffd, "a" + fffd + "b", fffd + "\xF0\x9F\x98\x80", fffd + "\n"}));
}

TEST(JSONTextTest, WritesWhatDumpWrites) {
    const Json values[] = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        0.0,
        -0.0,
        0.1,
        1.0,
        1e21,
        1e-7,
        1.5e300,
        9007199254740993.0,
        std::nan(""),
        std::numeric_limits<double>::infinity(),
        "plain",
        "quote\" backslash\\ slash/ \b\f\n\r\t \x01\x1f\x7f",
        std::string("nul\0inside", 10),
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        std::string(100, 'x') + "\"" + std::string(100, 'y'),
        Json::array(),
        Json::object(),
        Json::array({1, "a", Json::array({nullptr})}),
        Json{{"b", 1}, {"a", Json{{"k\n", "v"}}}},
    };
    // Every value must be accepted and written byte for byte as dump() writes it, including NaN,
    // infinity and a NUL inside a string.
    for (const Json& value : values) {
        std::string text;
        ASSERT_TRUE(hs_appendJSONText(text, value)) << value.dump();
        EXPECT_EQ(text, value.dump());
    }
    for (const std::string& text :
         {std::string("plain"), std::string("q\" b\\ \x01\x1f\x7f\n"), std::string("nul\0in", 6),
          std::string("caf\xC3\xA9 \xF0\x9F\x98\x80")}) {
        // The room reserved is six bytes for each input byte, the widest escape, plus two quotes;
        // for example, "plain" gets 5 * 6 + 2 = 32 bytes. The return value marks the end of what
        // was written.
        std::string room(6 * text.size() + 2, '\0');
        char* end = hs_writeJSONString(room.data(), text);
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(std::string(room.data(), end), Json(text).dump());
    }
    char room[16];
    // A refused string yields nullptr instead of an end pointer. The same kinds of string, and
    // binary values, make hs_appendJSONText return false below.
    EXPECT_EQ(hs_writeJSONString(room, "\xFF"), nullptr);
    for (const Json& declined :
         {Json("\xFF"), Json("\xE2\x82"), Json::array({"ok", "\xC0\x80"}), Json::binary({1, 2})}) {
        std::string text;
        EXPECT_FALSE(hs_appendJSONText(text, declined));
    }
}

// SQL rows are written without a JSON value in between: every double must read exactly
// as dump() writes it, the short roads for common values included.
TEST(JSONTextTest, DoublesAreWrittenAsDumpWritesThem) {
    // These values cover halves, 1/1024 steps, values just under and at 1e15, sums with rounding
    // error such as 0.1 + 0.2, and extremes in both directions.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.0 / 1024,
                                  -3.0 / 1024,
                                  0.1,
                                  1e-5,
                                  123456789012345.5,
                                  99999999999999.75,
                                  1e15 - 0.5,
                                  1e15,
                                  4503599627370495.5,
                                  0.1 + 0.2,
                                  1e300,
                                  5e-324,
                                  2.0 / 3};
    // Adds 4001 * 4 = 16004 more values. For example, i = 3 gives 1.5, 3/1024, 3e9 + 3/64 and
    // 0.003.
    for (int i = -2000; i <= 2000; ++i) {
        values.push_back(i * 0.5);
        values.push_back(i / 1024.0);
        values.push_back(i * 1e9 + i / 64.0);
        values.push_back(i / 1000.0);
    }
    for (const double value : values) {
        // kHSJSONMaxNumberLength sizes the buffer. hs_writeJSONDouble returns the end pointer, so
        // the string is built from that pointer and needs no terminating NUL.
        char room[kHSJSONMaxNumberLength];
        EXPECT_EQ(std::string(room, hs_writeJSONDouble(room, value)), Json(value).dump()) << value;
    }
}

}  // namespace
