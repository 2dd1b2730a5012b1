/*
 * Checks HSConsoleCapture::lineFor, which turns one JSON body sent from the page's console into a
 * single log line, or into nothing when the body is unusable. Each case pairs a body with the
 * expected line, and std::nullopt marks a body that must give no line.
 */
#include "host/HSConsoleCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HSConsoleCapture, EachMessageIsOneLineWithLevelSourceAndLine) {
    const struct {
        const char* body;
        // A line of zero or below drops the ":line" part, and an empty source prints as "-". An
        // unknown level, a line given as text, a missing message, a non-object or a body that is
        // not JSON each give std::nullopt.
        std::optional<std::string> line;
    } cases[] = {
        {R"({"level":"error","source":"app.js","line":12,"message":"could not save"})",
         "console.error app.js:12: could not save"},
        {R"({"level":"log","source":"index.html","line":3,"message":"a {\"b\":1} 2"})",
         R"(console.log index.html:3: a {"b":1} 2)"},
        // Without a line (a script's last statement), and without a file.
        {R"({"level":"info","source":"app.js","line":0,"message":"last"})",
         "console.info app.js: last"},
        {R"({"level":"info","source":"","line":0,"message":"from nowhere"})",
         "console.info -: from nowhere"},
        // Line breaks and control characters cannot start a line of their own.
        {R"({"level":"warn","source":"a\nb.js","line":1,"message":"one\ntwo\r\u0007"})",
         R"(console.warn a\nb.js:1: one\ntwo\r\x07)"},
        {R"({"level":"debug","source":"x.js","line":-4,"message":"negative"})",
         "console.debug x.js: negative"},
        {R"({"level":"trace","source":"x.js","line":1,"message":"unknown level"})", std::nullopt},
        {R"({"level":"log","source":"x.js","line":"1","message":"line as text"})", std::nullopt},
        {R"({"level":"log","source":"x.js","line":1})", std::nullopt},
        {R"(["log","x.js",1,"not an object"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        // The body is streamed into the failure message because the loop gives a failing case no
        // other label.
        EXPECT_EQ(HSConsoleCapture::lineFor(c.body), c.line) << c.body;
    }
}

}  // namespace
