// The value types and codecs that cross the bridge: commands, results, base64, the
// JSON helpers and the collection helpers.
#include <gtest/gtest.h>

#include "bridge/Comparisons.h"
#include "bridge/HSBase64.h"
#include "bridge/HSDictionaryExtension.h"
#include "bridge/HSInvokedUrlCommand.h"
#include "bridge/HSJSONSerializing.h"
#include "bridge/HSPluginResult.h"
#include "bridge/QueueAdditions.h"
#include "support/CaptureLog.h"

namespace {

using platform::Bytes;
using platform::Json;
using testing_support::CaptureLog;

// Copies the characters of s as bytes, so the test vectors can be written as text.
Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(Base64Test, MatchesRfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // All three paths must agree: hs_ encoding, hs_ decoding, and the unprefixed
    // base64EncodedString.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(hs_base64EncodedString(bytesOf(plain)), encoded);
        EXPECT_EQ(hs_dataFromBase64String(encoded), bytesOf(plain)) << encoded;
        EXPECT_EQ(base64EncodedString(bytesOf(plain)), encoded);
    }
}

TEST(Base64Test, LongInputHasNoLineBreaksAndRoundTrips) {
    // 256 * 3 + 1 = 769 bytes, each set to i * 7 truncated to a byte. The length leaves one byte
    // over, which forces padding.
    Bytes all(256 * 3 + 1);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = hs_base64EncodedString(all);
    // (769 + 2) / 3 * 4 = 1028 characters: each started group of three bytes becomes four
    // characters, padding included, with no line breaks added.
    EXPECT_EQ(text.size(), (all.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(hs_dataFromBase64String(text), all);
}

TEST(Base64Test, DecodingSkipsJunkAndDropsALoneTrailingCharacter) {
    // Characters outside the alphabet, such as whitespace and '!', are skipped, and a single
    // leftover character is dropped; for example, Zm9vY gives foo. Padding does not stop decoding:
    // =Zg==Zg== decodes ZgZg as one group, giving three bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\r\nYm Fy", "foobar"},
        {" Z g = = ", "f"},
        {"Zm9vY", "foo"},
        {"Z", ""},
        {"!!!*", ""},
        {"Zm8", "fo"},
        {"=Zg==Zg==", "f\x06`"},
    };
    for (const auto& [text, plain] : cases) {
        EXPECT_EQ(hs_dataFromBase64String(text), bytesOf(plain)) << text;
        // The output is bounded by three bytes for every four characters, rounded up; the 11
        // characters of the first case allow (11 + 3) / 4 * 3 = 9 bytes.
        EXPECT_LE(hs_dataFromBase64String(text).size(), (text.size() + 3) / 4 * 3);
    }
}

TEST(InvokedUrlCommandTest, ReadsTheFourElementsOfAnEntry) {
    // commandFromJson reads a four-element array of callback id, class name, method name and
    // argument array.
    auto c = HSInvokedUrlCommand::commandFromJson(Json::parse(R"(["INVALID","Svc","act",[1]])"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->callbackId(), "INVALID");
    EXPECT_EQ(c->className(), "Svc");
    EXPECT_EQ(c->methodName(), "act");
    EXPECT_EQ(c->arguments(), Json::array({1}));

    // A null callback id is accepted and reads as an empty optional, whereas a numeric id is
    // refused below.
    auto absent = HSInvokedUrlCommand::commandFromJson(Json::parse(R"([null,"Svc","act",[]])"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->callbackId());

    // Each of these is refused: a numeric id, only three elements, object arguments, a null class,
    // a numeric method, an object, and a bare string.
    for (const char* bad : {R"([1,"S","a",[]])", R"(["i","S","a"])", R"(["i","S","a",{}])",
                            R"(["i",null,"a",[]])", R"(["i","S",2,[]])", R"({"a":1})", R"("x")"}) {
        EXPECT_FALSE(HSInvokedUrlCommand::commandFromJson(Json::parse(bad))) << bad;
    }
}

TEST(InvokedUrlCommandTest, DecodesTopLevelArrayBuffersOnly) {
    // Only top-level arguments of the form {HSType: ArrayBuffer, data} are decoded to binary.
    // Nested ones, one without data and one of another HSType stay objects. The last case skips
    // its junk characters and yields the same bytes as AAEC.
    HSInvokedUrlCommand c(Json::parse(R"([
        {"HSType":"ArrayBuffer","data":"AAEC"},
        {"wrapped":{"HSType":"ArrayBuffer","data":"AAEC"}},
        {"HSType":"ArrayBuffer"},
        {"HSType":"Other","data":"AAEC"},
        {"HSType":"ArrayBuffer","data":"A*A!E C"}
    ])"),
                          "id", "S", "a");
    const Json& args = c.arguments();
    ASSERT_TRUE(args[0].is_binary());
    EXPECT_EQ(Bytes(args[0].get_binary()), (Bytes{0, 1, 2}));
    EXPECT_TRUE(args[1]["wrapped"].is_object());
    EXPECT_TRUE(args[2].is_object());
    EXPECT_TRUE(args[3].is_object());
    EXPECT_EQ(Bytes(args[4].get_binary()), (Bytes{0, 1, 2}));
}

TEST(InvokedUrlCommandTest, ArgumentAtIndexFallsBackToTheDefault) {
    using T = HSInvokedUrlCommand::Type;
    HSInvokedUrlCommand c(Json::parse(R"([5, null, "s"])"), "id", "S", "a");
    struct Case {
        std::size_t index;
        T type;
        Json expected;
    };
    const Case cases[] = {
        {0, T::Any, 5},      {0, T::Number, 5},      {0, T::String, "dflt"}, {1, T::Any, "dflt"},
        {2, T::String, "s"}, {2, T::Number, "dflt"}, {5, T::Any, "dflt"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.argumentAtIndex(k.index, "dflt", k.type), k.expected) << k.index;
    }
    // With no default given, an out-of-range index yields null.
    EXPECT_TRUE(c.argumentAtIndex(9).is_null());
}

TEST(PluginResultTest, ArgumentsAsJSONRendersTheMessageAlone) {
    using S = HSPluginResultStatus;
    // argumentsAsJSON renders only the message: no message gives null, the object keeps b before
    // a, bytes become an ArrayBuffer object, and the error-object form wraps the number as code.
    const std::pair<HSPluginResult, std::string> cases[] = {
        {HSPluginResult(), "null"},
        {HSPluginResult::resultWithStatus(S::Ok), "null"},
        {HSPluginResult::resultWithStatusMessageAsString(S::Ok, "it's \"x\""), R"("it's \"x\"")"},
        {HSPluginResult::resultWithStatusMessageAsInt(S::Ok, -7), "-7"},
        {HSPluginResult::resultWithStatusMessageAsDouble(S::Ok, 1.5), "1.5"},
        {HSPluginResult::resultWithStatusMessageAsBool(S::Ok, false), "false"},
        {HSPluginResult::resultWithStatusMessageAsArray(S::Ok, Json::array({1, "a"})),
         R"([1,"a"])"},
        {HSPluginResult::resultWithStatusMessageAsDictionary(S::Ok, Json{{"b", 1}, {"a", 2}}),
         R"({"b":1,"a":2})"},
        {HSPluginResult::resultWithStatusMessageAsArrayBuffer(S::Ok, Bytes{0x00, 0xFF}),
         R"({"HSType":"ArrayBuffer","data":"AP8="})"},
        {HSPluginResult::resultWithStatusMessageToErrorObject(S::Error, 5), R"({"code":5})"},
    };
    for (const auto& [result, json] : cases) EXPECT_EQ(result.argumentsAsJSON(), json);
}

TEST(PluginResultTest, MultipartTurnsBytesIntoArrayBuffers) {
    // Each binary part becomes an ArrayBuffer object inside a MultiPart wrapper, while the text
    // and number parts pass through unchanged.
    Json parts = Json::array({Json::binary(Bytes{0x00, 0xFF}), "text", 7});
    auto r = HSPluginResult::resultWithStatusMessageAsMultipart(HSPluginResultStatus::Ok, parts);
    EXPECT_EQ(r.message(), Json::parse(R"({"HSType":"MultiPart","messages":[
        {"HSType":"ArrayBuffer","data":"AP8="},"text",7]})"));
}

TEST(PluginResultTest, MessageWithBrokenUtf8StillGivesValidJson) {
    CaptureLog log;
    auto r = HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::Ok,
                                                             "a\xFF"
                                                             "b");
    // Even when the message cannot be written, argumentsAsJSON still returns parseable JSON and
    // logs an error, whereas toJSONString returns nothing and logs its own error.
    const std::string json = r.argumentsAsJSON();
    EXPECT_FALSE(Json::parse(json, nullptr, false).is_discarded()) << json;
    EXPECT_TRUE(log.contains("NSArray JSONString error:"));
    EXPECT_FALSE(r.toJSONString());
    EXPECT_TRUE(log.contains("toJSONString error:"));
}

TEST(PluginResultTest, WholeResultAndLegacyCallbacks) {
    CaptureLog log;
    auto r = HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::IoError, "m");
    r.setKeepCallbackAsBool(true);
    const auto text = r.toJSONString();
    ASSERT_TRUE(text);
    // Status IoError serializes as 6, and setKeepCallbackAsBool(true) adds keepCallback to the
    // object.
    EXPECT_EQ(Json::parse(*text), Json::parse(R"({"status":6,"message":"m","keepCallback":true})"));
    // Both callback strings embed the same toJSONString text after the quoted callback id.
    EXPECT_EQ(r.toSuccessCallbackString("cb"), "hybrid.callbackSuccess('cb'," + *text + ");");
    EXPECT_EQ(r.toErrorCallbackString("cb"), "hybrid.callbackError('cb'," + *text + ");");
    EXPECT_TRUE(log.lines().empty());

    // setVerbose is called on the class, so it is switched back off right after the two calls to
    // keep it from carrying into later tests.
    HSPluginResult::setVerbose(true);
    r.toSuccessCallbackString("cb");
    r.toErrorCallbackString("cb");
    HSPluginResult::setVerbose(false);
    EXPECT_TRUE(log.contains("PluginResult:toJSONString - {"));
    EXPECT_TRUE(log.contains("PluginResult toSuccessCallbackString: hybrid.callbackSuccess('cb',"));
    EXPECT_TRUE(log.contains("PluginResult toErrorCallbackString: hybrid.callbackError('cb',"));
    EXPECT_STREQ(HSPluginResultStatusText(HSPluginResultStatus::IoError), "IO error");
}

TEST(JSONSerializingTest, WritesArraysCompactDictionariesPrettyAndReportsBadText) {
    // Arrays are written compact, while a top-level dictionary is written with line breaks.
    EXPECT_EQ(JSONString(Json::array({1, Json{{"a", 2}}})), R"([1,{"a":2}])");
    const auto pretty = JSONString(Json{{"a", 1}});
    ASSERT_TRUE(pretty);
    EXPECT_NE(pretty->find('\n'), std::string::npos);

    CaptureLog log;
    EXPECT_EQ(JSONObject(R"({"k":[1]})"), Json::parse(R"({"k":[1]})"));
    // JSONObject refuses a bare number, which JSONFragment accepts. The two refusals, here and for
    // "{oops", log one error each, giving a count of 2.
    EXPECT_FALSE(JSONObject("5"));
    EXPECT_EQ(JSONFragment("5"), Json(5));
    EXPECT_FALSE(JSONFragment("{oops"));
    EXPECT_EQ(log.count("NSString JSONObject error: "), 2u);
    EXPECT_FALSE(JSONString(Json{{"k", "\xFF"}}));
    EXPECT_TRUE(log.contains("NSDictionary JSONString error: "));
}

TEST(JSONSerializingTest, UnpairedSurrogatesReadAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // An escaped backslash before ud83d is plain text rather than an escape, so it stays as
    // written; the other cases are lone surrogates, one of them followed by a full pair.
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {R"(["\ud83d"])", fffd},
        {R"(["a\uDC00b"])", "a" + fffd + "b"},
        {R"(["\ud83d\ud83d\ude00"])", fffd + "\xF0\x9F\x98\x80"},
        {R"(["\\ud83d"])", "\\ud83d"},
        {R"(["\ud83d\n"])", fffd + "\n"},
    };
    for (const auto& c : cases) {
        const auto value = JSONObject(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ((*value)[0], c.expected) << c.text;
    }
    CaptureLog log;
    // Trailing text after the array is still an error, logged once, even though the surrogate
    // inside would be read.
    EXPECT_FALSE(JSONObject(R"(["\ud83d"])"
                            "x"));
    EXPECT_EQ(log.count("NSString JSONObject error: "), 1u);
}

TEST(JSONSerializingTest, RefusesTextNestedPastTheLimitWithoutRecursing) {
    auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    // kHSJSONMaxNestingDepth arrays surround a string. The brackets inside the quotes do not count
    // as nesting, and the deepest accepted value can also be written back.
    const auto deepest = JSONObject(nested(kHSJSONMaxNestingDepth, "\"[{\""));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(JSONString(*deepest));

    CaptureLog log;
    // One level more is refused, as are 60000 levels and 1 << 20 unclosed braces. All three log
    // the same message naming 512 levels.
    EXPECT_FALSE(JSONObject(nested(kHSJSONMaxNestingDepth + 1, "")));
    EXPECT_FALSE(JSONFragment(nested(60000, "1")));
    EXPECT_FALSE(JSONObject(std::string(1 << 20, '{')));
    EXPECT_EQ(log.count("NSString JSONObject error: JSON text nested deeper than 512 levels"), 3u);
}

TEST(DictionaryExtensionTest, TypedReads) {
    const Json d = Json::parse(R"({"n":500,"neg":-3,"s":"Yes","a":[],"z":null,"t":"12"})");
    // integerValueForKey clamps to the range: 500 becomes 100 and -3 becomes 2. A missing key
    // gives 7, the string "12" reads as 12, and an array gives the default 9.
    EXPECT_EQ(integerValueForKey(d, "n", 0, {0, 100}), 100);
    EXPECT_EQ(integerValueForKey(d, "missing", 7, {0, 100}), 7);
    EXPECT_EQ(integerValueForKey(d, "neg", 0, {2, 100}), 2);
    EXPECT_EQ(integerValueForKey(d, "t", 0), 12);
    EXPECT_EQ(integerValueForKey(d, "a", 9), 9);
    // existsValue compares ignoring case, so "yes" matches the stored "Yes", but it is false for a
    // missing key.
    EXPECT_TRUE(existsValue(d, "yes", "s"));
    EXPECT_FALSE(existsValue(d, "no", "s"));
    EXPECT_FALSE(existsValue(d, "yes", "missing"));

    bool isArray = false, isNull = true, isNumber = true, isString = true;
    // Every non-null flag is overwritten when the key exists. For a missing key the flags keep
    // their values, and null pointers are accepted.
    EXPECT_TRUE(typeValueForKey(d, "a", &isArray, &isNull, &isNumber, &isString));
    EXPECT_TRUE(isArray);
    EXPECT_FALSE(isNull || isNumber || isString);
    bool untouched = true;
    typeValueForKey(d, "missing", &untouched, nullptr, nullptr, nullptr);
    EXPECT_TRUE(untouched);
    EXPECT_TRUE(valueForKeyIsNull(d, "z"));
    EXPECT_TRUE(valueForKeyIsNumber(d, "n"));
    EXPECT_TRUE(valueForKeyIsString(d, "s"));
    EXPECT_FALSE(valueForKeyIsArray(d, "missing"));

    // Key and KEY collapse into one lowercase key that keeps the value 2.
    EXPECT_EQ(dictionaryWithLowercaseKeys(Json::parse(R"({"Key":1,"KEY":2,"Other":3})")),
              Json::parse(R"({"key":2,"other":3})"));
}

TEST(CollectionHelpersTest, ObjectAtIndexAndQueue) {
    CaptureLog log;
    const Json a = Json::parse(R"([1,null])");
    // objectAtIndex returns the default for a null element or an index past the end. Given an
    // object instead of an array, it logs an exception and returns null.
    EXPECT_EQ(objectAtIndex(a, 0, "d"), 1);
    EXPECT_EQ(objectAtIndex(a, 1, "d"), "d");
    EXPECT_EQ(objectAtIndex(a, 2, "d"), "d");
    EXPECT_TRUE(objectAtIndex(Json{{"k", 1}}, 0, "d").is_null());
    EXPECT_TRUE(log.contains("Exception - Name: "));

    // The queue is a JSON array: dequeue and queueHead read from the front, pop here yields the
    // one element left, and an empty queue yields no value.
    Json q = Json::array();
    EXPECT_FALSE(dequeue(q));
    enqueue(q, 1);
    enqueue(q, 2);
    EXPECT_EQ(queueHead(q), Json(1));
    EXPECT_EQ(dequeue(q), Json(1));
    EXPECT_EQ(pop(q), Json(2));
    EXPECT_FALSE(queueHead(q));
}

}  // namespace
