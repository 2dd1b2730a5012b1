/*
 * Checks that logLevel writes each message to the log, prefixed by its level except for LOG, and
 * that none of the calls is answered.
 */
#include "plugins/logger/HSLogger.h"

#include <gtest/gtest.h>

#include "support/CaptureLog.h"
#include "support/bridge/PluginCalls.h"

using platform::Json;
using testing_support::CaptureLog;
using testing_support::PluginCalls;
using testing_support::TestHost;

TEST(HSLoggerTest, WritesLevelAndMessageWithoutAnswering) {
    TestHost host;
    PluginCalls calls{host};
    host.registerPlugin(std::make_unique<HSLogger>(host.webView()), "HSLogger", "Logger");
    CaptureLog log;
    const std::string warn = calls.send("Logger", "logLevel", {"WARN", "disk almost full"}, 0.05);
    const std::string plain = calls.send("Logger", "logLevel", {"LOG", "hello"}, 0.05);
    // A number is logged as its text, and a call without arguments logs "(null): (null)"; all four
    // lines arrive in send order.
    calls.send("Logger", "logLevel", {"LOG", 42}, 0.05);
    calls.send("Logger", "logLevel", Json::array(), 0.05);
    host.drain();
    EXPECT_TRUE(calls.answers(warn).empty());
    EXPECT_TRUE(calls.answers(plain).empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARN: disk almost full", "hello", "42",
                                                     "(null): (null)"}));
}
