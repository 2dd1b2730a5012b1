/*
 * Wraps the JSON writer and parser for one-shot use, reading the error trace from the same
 * instance that failed before it is discarded.
 */
#include "analytics/util/PAUtils.h"

#include "analytics/util/PAJsonParser.h"
#include "analytics/util/PAJsonWriter.h"
#include "platform/Log.h"

std::optional<std::string> PAUtils::JSONFragment(const PAJsonValue& value) {
    PAJsonWriter writer;
    auto text = writer.stringWithFragment(value);
    // The optional is returned either way, so callers get nothing after the log line.
    if (!text) {
        platform::logf("-JSONFragment failed. Error trace is: %@", writer.errorTraceDescription());
    }
    return text;
}

std::optional<PAJsonValue> PAUtils::JSONValue(std::optional<std::string_view> text) {
    PAJsonParser parser;
    auto value = parser.objectWithString(text);
    if (!value) {
        platform::logf("-JSONValue failed. Error trace is: %@", parser.errorTraceDescription());
    }
    return value;
}
