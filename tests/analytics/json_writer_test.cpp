/*
 * Checks the JSON writer: which characters it escapes, how numbers and literals are written, key
 * order with and without sorting, indented output, the error traces of failed writes, proxy
 * objects and a round trip through the parser. It also checks the PAUtils entry points, which log
 * a failure together with its trace, and conversion to and from platform::Json. parse dereferences
 * the parser's result, so it only suits valid text.
 */
#include <gtest/gtest.h>

#include "analytics/util/PAJsonParser.h"
#include "analytics/util/PAJsonWriter.h"
#include "analytics/util/PAUtils.h"
#include "support/CaptureLog.h"

namespace {

PAJsonValue parse(const std::string& text) {
    return *PAJsonParser().fragmentWithString(text);
}

// Point hands the writer an object to write in its place; Opaque returns nullopt, which the writer
// reports as unsupported, naming the className.
class Point : public PAJsonProxy {
  public:
    std::optional<PAJsonValue> proxyForJson() const override {
        return PAJsonValue(PAJsonValue::Object{{"x", 1}, {"y", 2}});
    }
    std::string className() const override { return "Point"; }
};

class Opaque : public PAJsonProxy {
  public:
    std::optional<PAJsonValue> proxyForJson() const override { return std::nullopt; }
    std::string className() const override { return "Opaque"; }
};

TEST(JsonWriter, EscapesTexts) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain / slash", "\"plain / slash\""},
        {"tab\there", "\"tab\\there\""},
        {"\x01", "\"\\u0001\""},
        {"\x1f", "\"\\u001f\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
        {"broken \xC3", "\"broken \xEF\xBF\xBD\""},
    };
    PAJsonWriter writer;
    for (const auto& c : cases) {
        EXPECT_EQ(writer.stringWithFragment(c.text), c.json) << c.json;
    }
}

TEST(JsonWriter, WritesNumbersLiteralsAndOrder) {
    PAJsonWriter writer;
    const auto value = parse(
        "{\"z\": [1, -0.5, 1e3, 25E-1, 123456789012345678901234567890, 1e-40], \"a\": null,"
        "\"m\": true}");
    // Numbers come out in plain form (1e3 → 1000, 25E-1 → 2.5), the long integer keeps all its
    // digits, and without sorting keys stay in the order they were read.
    EXPECT_EQ(
        writer.stringWithObject(value),
        "{\"z\":[1,-0.5,1000,2.5,123456789012345678901234567890,1e-40],\"a\":null,\"m\":true}");
    writer.setSortKeys(true);
    EXPECT_EQ(
        writer.stringWithObject(value),
        "{\"a\":null,\"m\":true,\"z\":[1,-0.5,1000,2.5,123456789012345678901234567890,1e-40]}");
    EXPECT_EQ(writer.stringWithFragment(PAJsonValue(0.1)), "0.1");
    EXPECT_EQ(writer.stringWithFragment(PAJsonValue(-42)), "-42");
}

TEST(JsonWriter, HumanReadableIndentsTwoSpacesPerLevel) {
    PAJsonWriter writer;
    writer.setHumanReadable(true);
    writer.setSortKeys(true);
    // In this mode a key is followed by " : " with a space on each side, and empty containers stay
    // on one line as {} and [].
    EXPECT_EQ(writer.stringWithObject(parse("{\"b\":{\"c\":[1,{}],\"d\":[]},\"a\":1}")),
              "{\n"
              "  \"a\" : 1,\n"
              "  \"b\" : {\n"
              "    \"c\" : [\n"
              "      1,\n"
              "      {}\n"
              "    ],\n"
              "    \"d\" : []\n"
              "  }\n"
              "}");
}

TEST(JsonWriter, FailuresLeaveATrace) {
    PAJsonWriter writer;
    // A plain string is no container, so stringWithObject fails with code 4, as the parser does.
    EXPECT_FALSE(writer.stringWithObject("text"));
    EXPECT_EQ(writer.errorTrace()->back().description, "Not valid type for JSON");
    EXPECT_EQ(writer.errorTrace()->back().code, 4);

    const PAJsonValue::Proxy opaque = std::make_shared<Opaque>();
    // The proxy's failure is recorded first and then wrapped by the failure at key "k", which has
    // code 1.
    EXPECT_FALSE(writer.stringWithObject(PAJsonValue(PAJsonValue::Object{{"k", opaque}})));
    ASSERT_EQ(writer.errorTrace()->size(), 2u);
    EXPECT_EQ((*writer.errorTrace())[0].description, "JSON serialisation not supported for Opaque");
    EXPECT_EQ((*writer.errorTrace())[1].description, "Unsupported value for key k in object");
    EXPECT_EQ((*writer.errorTrace())[1].code, 1);

    EXPECT_FALSE(writer.stringWithFragment(PAJsonValue(std::numeric_limits<double>::quiet_NaN())));

    const PAJsonValue::Proxy point = std::make_shared<Point>();
    // A successful write clears the trace left by the failures above.
    EXPECT_EQ(writer.stringWithObject(point), "{\"x\":1,\"y\":2}");
    EXPECT_FALSE(writer.errorTrace());

    PAJsonValue deep = PAJsonValue::emptyArray();
    // An empty array wrapped 512 times is 513 levels deep, one past the 512 that the parser
    // accepts.
    for (int i = 0; i < 512; ++i) deep = PAJsonValue(PAJsonValue::Array{deep});
    EXPECT_FALSE(writer.stringWithObject(deep));
    EXPECT_EQ(writer.errorTrace()->front().description, "Nested too deep");
}

TEST(JsonWriter, ReaderAndWriterRoundTrip) {
    const std::string text =
        "{\"list\":[\"a\",1.25,-7,false,null,{\"nested\":\"\\u0007\"}],\"empty\":{},\"e\":\"\"}";
    EXPECT_EQ(PAJsonWriter().stringWithObject(parse(text)), text);
}

TEST(JsonEntryPoints, LogFailuresWithTheTrace) {
    testing_support::CaptureLog log;
    EXPECT_FALSE(PAUtils::JSONValue("\"only text\""));
    EXPECT_TRUE(log.contains(
        "-JSONValue failed. Error trace is: (Error Domain=com.pulse.JSON.ErrorDomain Code=4 "
        "\"Valid fragment, but not JSON\")"));
    EXPECT_EQ(PAUtils::JSONFragment("only text"), "\"only text\"");
    // The successful JSONFragment call logs nothing, so the log holds only the JSONValue failure.
    EXPECT_EQ(log.lines().size(), 1u);

    EXPECT_FALSE(PAUtils::JSONFragment(PAJsonValue(std::make_shared<Opaque>())));
    EXPECT_TRUE(
        log.contains("-JSONFragment failed. Error trace is: (Error Domain="
                     "com.pulse.JSON.ErrorDomain Code=1 \"JSON serialisation not "
                     "supported for Opaque\")"));
    const auto value = PAUtils::JSONValue("{\"k\": [1]}");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("k")->array().at(0).number().int64Value(), 1);
}

TEST(JsonValue, ConvertsToAndFromProjectValues) {
    const auto json = platform::Json::parse(
        R"({"i": -3, "u": 18446744073709551615, "d": 0.25, "s": "x", "l": [true, null]})");
    // The largest unsigned 64-bit value survives the conversion exactly, and toJson returns a Json
    // equal to the one parsed.
    const auto value = PAJsonValue::fromJson(json);
    EXPECT_EQ(PAJsonWriter().stringWithObject(value),
              "{\"i\":-3,\"u\":18446744073709551615,\"d\":0.25,\"s\":\"x\",\"l\":[true,null]}");
    EXPECT_EQ(value.toJson(), json);
}

}  // namespace
