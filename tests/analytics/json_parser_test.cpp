/*
 * Checks the JSON parser's errors and values. firstError parses text on a fresh parser and returns
 * the code and description of the first trace entry, which is the deepest error, the one at the
 * point where reading stopped; later entries wrap it. The tests pin each malformed input to its
 * code and text, then cover how the trace chains, a missing input, top-level fragments against
 * objects, key order and exact number text, surrogate pairs and the nesting limit. The error
 * domain is checked on every failure that firstError sees.
 */
#include <gtest/gtest.h>

#include "analytics/util/PAJsonParser.h"

namespace {

struct Failure {
    int code;
    std::string description;
};

// The code and text of the first error, which says where reading stopped.
std::optional<Failure> firstError(const std::string& text, bool fragment = true) {
    PAJsonParser parser;
    // Fragment mode accepts any top-level value; object mode only accepts a container and
    // otherwise fails with code 4.
    const auto value = fragment ? parser.fragmentWithString(text) : parser.objectWithString(text);
    if (value) return std::nullopt;
    const auto& first = parser.errorTrace()->front();
    EXPECT_EQ(first.domain, "com.pulse.JSON.ErrorDomain");
    return Failure{first.code, first.description};
}

TEST(JsonParser, RejectsMalformedTextWithTheDocumentedError) {
    const struct {
        std::string text;
        int code;
        std::string description;
    } cases[] = {
        {"[1,2,]", 9, "Trailing comma disallowed in array"},
        {"{\"a\":1 , }", 9, "Trailing comma disallowed in object"},
        {"01", 2, "Leading 0 disallowed in number"},
        {"-", 2, "No digits after initial minus"},
        {"-x", 2, "No digits after initial minus"},
        {"1.", 2, "No digits after decimal point"},
        {"1.e3", 2, "No digits after decimal point"},
        {"1e", 2, "No digits after exponent"},
        {"1e+", 2, "No digits after exponent"},
        {"+1", 2, "Leading + disallowed in number"},
        {"1e99999999999", 2, "Failed creating decimal instance"},
        {"", 11, "Unexpected end of string"},
        {"   ", 11, "Unexpected end of string"},
        {"@", 3, "Unrecognised leading character"},
        {"tru", 3, "Expected 'true'"},
        {"fals", 3, "Expected 'false'"},
        {"nul", 3, "Expected 'null'"},
        {"{1:2}", 3, "Object key string expected"},
        {"{\"a\" 1}", 3, "Expected ':' separating key and value"},
        {"[1 2]", 3, "Expected ',' or ']' after array element"},
        {"{\"a\":1 \"b\":2}", 3, "Expected ',' or '}' after object value"},
        {"[", 11, "End of input while parsing array"},
        {"[1", 11, "End of input while parsing array"},
        {"{", 11, "End of input while parsing object"},
        {"{\"a\":1", 11, "End of input while parsing object"},
        {"\"abc", 11, "Unexpected EOF while parsing string"},
        {"\"abc\\", 11, "Unexpected EOF while parsing string"},
        {"\"a\tb\"", 5, "Unescaped control character '0x9'"},
        {std::string("\"a\x01\""), 5, "Unescaped control character '0x1'"},
        {std::string("\"a\0\"", 4), 5, "Unescaped control character '0x0'"},
        {"\"\\x\"", 8, "Illegal escape sequence '0x78'"},
        {"\"\\u12x4\"", 6, "Missing hex digit in quad"},
        {"\"\\u12", 6, "Missing hex quad"},
        {"\"\\ud83d\"", 6, "Missing low character in surrogate pair"},
        {"\"\\ud83dx\"", 6, "Missing low character in surrogate pair"},
        {"\"\\ud83d\\u0041\"", 6, "Invalid low surrogate char"},
        {"\"\\ude00\"", 6, "Invalid high character in surrogate pair"},
        {"\"\xC3\"", 6, "Broken unicode character"},
        {"\"\xC0\xAF\"", 6, "Broken unicode character"},
        {"\"\xED\xA0\x80\"", 6, "Broken unicode character"},
        {"[] x", 10, "Garbage after JSON"},
        {"1 2", 10, "Garbage after JSON"},
    };
    // ASSERT stops the test at the first case that parses, because the checks after it would
    // dereference an empty optional.
    for (const auto& c : cases) {
        const auto error = firstError(c.text);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->code, c.code) << c.text;
        EXPECT_EQ(error->description, c.description) << c.text;
    }
}

TEST(JsonParser, TraceChainsErrorsOldestFirst) {
    PAJsonParser parser;
    // The error at '@' is wrapped once by the array and once by the object key, so the trace holds
    // three entries, oldest first.
    EXPECT_FALSE(parser.objectWithString("{\"list\": [1, @]}"));
    const auto& trace = *parser.errorTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].description, "Unrecognised leading character");
    EXPECT_EQ(trace[1].description, "Expected value while parsing array");
    EXPECT_EQ(trace[2].description, "Object value expected for key: list");
    EXPECT_FALSE(trace[0].underlying);
    ASSERT_TRUE(trace[2].underlying);
    EXPECT_EQ(trace[2].underlying->description, trace[1].description);
    // 13 is the zero-based index of '@' in the input text.
    EXPECT_EQ(parser.c(), 13u) << "stopped at the offending character";

    // A successful parse leaves errorTrace() empty rather than keeping the previous failure.
    EXPECT_TRUE(parser.objectWithString("[]"));
    EXPECT_FALSE(parser.errorTrace()) << "each operation starts with an empty trace";
}

TEST(JsonParser, MissingInputAndTopLevelFragments) {
    PAJsonParser parser;
    // A missing input fails at once with code 12.
    EXPECT_FALSE(parser.objectWithString(std::nullopt));
    EXPECT_EQ(parser.errorTrace()->front().code, 12);
    EXPECT_EQ(parser.errorTrace()->front().description, "Input was 'nil'");

    EXPECT_FALSE(parser.objectWithString("\"text\""));
    EXPECT_EQ(parser.errorTrace()->back().description, "Valid fragment, but not JSON");
    EXPECT_EQ(parser.errorTrace()->back().code, 4);

    const auto fragment = parser.fragmentWithString(" \"text\" ");
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->string(), "text");
}

TEST(JsonParser, ReadsValuesWithOrderAndExactNumbers) {
    PAJsonParser parser;
    const auto value = parser.objectWithString(
        " {\"b\": [true, false, null], \"a\": 0.1, \"b\": -12.50e-1,"
        "\"big\": 123456789012345678901234567890, \"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"}\n");
    ASSERT_TRUE(value);
    const auto& object = value->object();
    ASSERT_EQ(object.size(), 4u);
    // The repeated key "b" keeps its first position but takes the last value, so four keys remain,
    // not five.
    EXPECT_EQ(object[0].first, "b") << "a repeated key keeps its place and the last value";
    // Numbers keep exact decimal text: -12.50e-1 reads as "-1.25", 0.1 stays "0.1", and a 30-digit
    // integer keeps every digit.
    EXPECT_EQ(object[0].second.number().text(), "-1.25");
    EXPECT_EQ(object[1].second.number().text(), "0.1");
    EXPECT_EQ(value->find("big")->number().text(), "123456789012345678901234567890");
    EXPECT_EQ(value->find("s")->string(), "\"\\/\b\f\n\r\t\xC3\xA9");
}

TEST(JsonParser, SurrogatePairsAndRawUtf8) {
    PAJsonParser parser;
    const auto value =
        parser.fragmentWithString("\"\\uD83D\\uDE00 \\ud83d\\ude00 \xF0\x9F\x98\x80\"");
    ASSERT_TRUE(value);
    // A surrogate pair in either hex case and the same character written as raw UTF-8 all give
    // identical bytes.
    EXPECT_EQ(value->string(), "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80 \xF0\x9F\x98\x80");
}

TEST(JsonParser, NestingLimit) {
    const auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    PAJsonParser parser;
    // 512 nested arrays parse and 513 fail with code 7.
    EXPECT_TRUE(parser.objectWithString(nested(512)));
    EXPECT_FALSE(parser.objectWithString(nested(513)));
    EXPECT_EQ(parser.errorTrace()->front().code, 7);
    EXPECT_EQ(parser.errorTrace()->front().description, "Nested too deep");
    std::string objects;
    for (int i = 0; i < 513; ++i) objects += "{\"k\":";
    // The unclosed objects report the depth error first, ahead of any end-of-input error.
    EXPECT_FALSE(parser.objectWithString(objects));
    EXPECT_EQ(parser.errorTrace()->front().description, "Nested too deep");

    // With a limit of 0, 2000 levels parse, yet a million open brackets still fail with "Nested
    // too deep", so depth stays bounded even with no limit set.
    parser.setMaxDepth(0);
    EXPECT_TRUE(parser.objectWithString(nested(2000))) << "0 means no configured limit";
    EXPECT_FALSE(parser.objectWithString(std::string(1'000'000, '[')))
        << "but the stack is never put at risk";
    EXPECT_EQ(parser.errorTrace()->front().description, "Nested too deep");
}

}  // namespace
