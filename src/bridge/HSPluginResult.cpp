/*
 * Builds plugin results that hold a status and either a JSON value or JSON text supplied
 * ready-made, and renders them for the page. The static factories wrap each kind of message into a
 * JSON value, and byte buffers become base64 ArrayBuffer dictionaries. Ready-made text is parsed
 * only when message() is first read. argumentsAsJSON() passes that text through untouched, while
 * toJSONString() and the callback scripts embed the parsed message. One atomic flag shared by
 * every result turns on logging of the rendered text.
 */
#include "bridge/HSPluginResult.h"

#include <atomic>

#include "bridge/HSBase64.h"
#include "bridge/HSJSONSerializing.h"
#include "bridge/HSJSONText.h"
#include "platform/Log.h"

namespace {

// Process-wide and atomic, so any thread may set it or read it without a lock.
std::atomic<bool> gVerbose{false};

}  // namespace

const char* HSPluginResultStatusText(HSPluginResultStatus status) {
    switch (status) {
        case HSPluginResultStatus::NoResult:
            return "No result";
        case HSPluginResultStatus::Ok:
            return "OK";
        case HSPluginResultStatus::ClassNotFound:
            return "Class not found";
        case HSPluginResultStatus::IllegalAccess:
            return "Illegal access";
        case HSPluginResultStatus::InstantiationError:
            return "Instantiation error";
        case HSPluginResultStatus::MalformedUrl:
            return "Malformed url";
        case HSPluginResultStatus::IoError:
            return "IO error";
        case HSPluginResultStatus::InvalidAction:
            return "Invalid action";
        case HSPluginResultStatus::JsonError:
            return "JSON error";
        case HSPluginResultStatus::Error:
            return "Error";
    }
    // Reached only when a number outside the ten enum values, such as 42, is cast into the enum.
    return "";
}

HSPluginResult::HSPluginResult() : HSPluginResult(HSPluginResultStatus::NoResult, nullptr) {}

HSPluginResult::HSPluginResult(HSPluginResultStatus status, platform::Json message)
    : status_(status), message_(std::move(message)) {}

HSPluginResult HSPluginResult::resultWithStatusMessageAsJSONText(HSPluginResultStatus status,
                                                                 std::string json) {
    HSPluginResult result(status, nullptr);
    result.messageText_ = std::move(json);
    // Marks the cached message as stale, so message() parses messageText_ on its first read.
    result.messageParsed_ = false;
    return result;
}

const platform::Json& HSPluginResult::message() const {
    // Only text-built results start with this false, so messageText_ is always set whenever this
    // branch runs.
    if (!messageParsed_) {
        // Parses without throwing: unreadable text gives a discarded value, which becomes JSON
        // null, so message() never fails. The result is cached in the mutable members, and later
        // calls return it directly.
        message_ = platform::Json::parse(*messageText_, nullptr, false);
        if (message_.is_discarded()) message_ = nullptr;
        messageParsed_ = true;
    }
    return message_;
}

HSPluginResult HSPluginResult::resultWithStatus(HSPluginResultStatus status) {
    return HSPluginResult(status, nullptr);
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus status,
                                                               std::string message) {
    return HSPluginResult(status, std::move(message));
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsArray(HSPluginResultStatus status,
                                                              platform::Json message) {
    return HSPluginResult(status, std::move(message));
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsDictionary(HSPluginResultStatus status,
                                                                   platform::Json message) {
    return HSPluginResult(status, std::move(message));
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsInt(HSPluginResultStatus status,
                                                            std::int32_t message) {
    return HSPluginResult(status, message);
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsDouble(HSPluginResultStatus status,
                                                               double message) {
    return HSPluginResult(status, message);
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsBool(HSPluginResultStatus status,
                                                             bool message) {
    return HSPluginResult(status, message);
}

// The bytes go in as standard base64; for example, the bytes 1, 2, 3 give data "AQID".
platform::Json HSPluginResult::arrayBufferDictionary(std::span<const std::uint8_t> bytes) {
    platform::Json dict = platform::Json::object();
    dict["HSType"] = "ArrayBuffer";
    dict["data"] = hs_base64EncodedString(bytes);
    return dict;
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsArrayBuffer(
    HSPluginResultStatus status, std::span<const std::uint8_t> bytes) {
    return HSPluginResult(status, arrayBufferDictionary(bytes));
}

HSPluginResult HSPluginResult::resultWithStatusMessageAsMultipart(HSPluginResultStatus status,
                                                                  const platform::Json& messages) {
    platform::Json list = platform::Json::array();
    // A messages value that is not an array gives an empty list rather than an error.
    if (messages.is_array()) {
        for (const auto& m : messages) {
            // Binary elements become ArrayBuffer dictionaries and every other element is copied
            // unchanged, so ["a", binary 1,2,3] gives ["a",
            // {"HSType":"ArrayBuffer","data":"AQID"}].
            list.push_back(m.is_binary() ? arrayBufferDictionary(m.get_binary()) : m);
        }
    }
    platform::Json dict = platform::Json::object();
    dict["HSType"] = "MultiPart";
    dict["messages"] = std::move(list);
    return HSPluginResult(status, std::move(dict));
}

HSPluginResult HSPluginResult::resultWithStatusMessageToErrorObject(HSPluginResultStatus status,
                                                                    std::int32_t code) {
    platform::Json dict = platform::Json::object();
    dict["code"] = code;
    return HSPluginResult(status, std::move(dict));
}

// A message whose text is not valid UTF-8 cannot be written strictly; rather than put a
// broken script in the page, it is written with replacement characters.
std::string HSPluginResult::argumentsAsJSON() const {
    // Ready-made text is returned verbatim, without the parse that message() would do.
    if (messageText_) return *messageText_;
    try {
        std::string text;
        // hs_appendJSONText is tried first; when it reports failure, the library's own dump is
        // used instead.
        if (hs_appendJSONText(text, message_)) return text;
        return message_.dump();
    } catch (const platform::Json::exception& e) {
        platform::logf("NSArray JSONString error: %@", e.what());
        // Produces compact output with no ASCII escaping, replacing invalid bytes instead of
        // throwing.
        return message_.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
    }
}

std::optional<std::string> HSPluginResult::toJSONString() const {
    platform::Json dict = platform::Json::object();
    dict["status"] = static_cast<std::int32_t>(status_);
    // Uses message(), so a text message is embedded as a parsed value, and unreadable text is
    // embedded as null.
    dict["message"] = message();
    dict["keepCallback"] = keepCallback_;
    std::string text;
    try {
        // Indents by two spaces; the dump throws on strings that are not valid UTF-8, and that
        // case returns nullopt.
        text = dict.dump(2);
    } catch (const platform::Json::exception& e) {
        platform::logf("toJSONString error: %@", e.what());
        return std::nullopt;
    }
    if (isVerbose()) platform::logf("PluginResult:toJSONString - %@", text);
    return text;
}

std::string HSPluginResult::toSuccessCallbackString(const std::string& callbackId) const {
    // Calls hybrid.callbackSuccess with the id inside single quotes and the whole result object as
    // the second argument.
    std::string script =
        platform::format("hybrid.callbackSuccess('%@',%@);", callbackId, toJSONString());
    if (isVerbose()) platform::logf("PluginResult toSuccessCallbackString: %@", script);
    return script;
}

std::string HSPluginResult::toErrorCallbackString(const std::string& callbackId) const {
    // Uses the same script form as the success case, but calls hybrid.callbackError.
    std::string script =
        platform::format("hybrid.callbackError('%@',%@);", callbackId, toJSONString());
    if (isVerbose()) platform::logf("PluginResult toErrorCallbackString: %@", script);
    return script;
}

void HSPluginResult::setVerbose(bool verbose) {
    // Takes effect for every result in the process from the next rendering on.
    gVerbose.store(verbose);
}

bool HSPluginResult::isVerbose() {
    return gVerbose.load();
}
