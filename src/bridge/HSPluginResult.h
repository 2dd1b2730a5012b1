// One answer from a plugin to the page: a status, an optional message and the
// keep-callback flag, with the renderings the command delegate places into the page's
// callback scripts.
//
// A plain value. Plugins build results on any thread, set keepCallback and
// associatedObject, then hand them to HSCommandDelegate::sendPluginResult and leave
// them alone. The verbose switch is process-wide and read without a lock.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Json.h"

enum class HSPluginResultStatus : std::int32_t {
    NoResult = 0,
    Ok = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    InstantiationError = 4,
    MalformedUrl = 5,
    IoError = 6,
    InvalidAction = 7,
    JsonError = 8,
    Error = 9,
};

// The fixed text of a status ("OK", "IO error", ...); "" for values outside the enum.
const char* HSPluginResultStatusText(HSPluginResultStatus status);

class HSPluginResult {
  public:
    // Status NoResult, no message.
    HSPluginResult();
    HSPluginResult(HSPluginResultStatus status, platform::Json message);

    static HSPluginResult resultWithStatus(HSPluginResultStatus status);
    static HSPluginResult resultWithStatusMessageAsString(HSPluginResultStatus status,
                                                          std::string message);
    static HSPluginResult resultWithStatusMessageAsArray(HSPluginResultStatus status,
                                                         platform::Json message);
    static HSPluginResult resultWithStatusMessageAsDictionary(HSPluginResultStatus status,
                                                              platform::Json message);
    static HSPluginResult resultWithStatusMessageAsInt(HSPluginResultStatus status,
                                                       std::int32_t message);
    static HSPluginResult resultWithStatusMessageAsDouble(HSPluginResultStatus status,
                                                          double message);
    static HSPluginResult resultWithStatusMessageAsBool(HSPluginResultStatus status, bool message);
    // {"HSType": "ArrayBuffer", "data": base64 of the bytes}.
    static HSPluginResult resultWithStatusMessageAsArrayBuffer(HSPluginResultStatus status,
                                                               std::span<const std::uint8_t> bytes);
    // {"HSType": "MultiPart", "messages": [...]}, every binary element of the list
    // replaced by its ArrayBuffer dictionary.
    static HSPluginResult resultWithStatusMessageAsMultipart(HSPluginResultStatus status,
                                                             const platform::Json& messages);
    // {"code": code}.
    static HSPluginResult resultWithStatusMessageToErrorObject(HSPluginResultStatus status,
                                                               std::int32_t code);
    // A message the plugin has already rendered as JSON text (a large answer written
    // straight from its source); it goes into the page's call as it is. The text must be
    // one well-formed JSON value.
    static HSPluginResult resultWithStatusMessageAsJSONText(HSPluginResultStatus status,
                                                            std::string json);

    HSPluginResultStatus status() const { return status_; }
    // JSON null when the result carries no message. A message given as JSON text is
    // parsed on first use.
    const platform::Json& message() const;
    // The message's JSON text when it was given as text, else nullptr.
    const std::string* messageJSONText() const { return messageText_ ? &*messageText_ : nullptr; }

    bool keepCallback() const { return keepCallback_; }
    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }
    void setKeepCallback(bool keep) { keepCallback_ = keep; }

    // Native data a plugin attaches to a result; never serialised.
    const std::any& associatedObject() const { return associatedObject_; }
    void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

    // The message alone as JSON text ("null" without a message), as it goes into the
    // page's deliverResult call.
    std::string argumentsAsJSON() const;
    // The whole result {"status", "message", "keepCallback"}, pretty-printed; nothing
    // (and a log line) when it cannot be encoded.
    std::optional<std::string> toJSONString() const;
    // Legacy callback scripts carrying the whole result object.
    std::string toSuccessCallbackString(const std::string& callbackId) const;
    std::string toErrorCallbackString(const std::string& callbackId) const;

    static void setVerbose(bool verbose);
    static bool isVerbose();

    // The ArrayBuffer dictionary of some bytes, as results and multipart lists carry it.
    static platform::Json arrayBufferDictionary(std::span<const std::uint8_t> bytes);

  private:
    HSPluginResultStatus status_;
    mutable platform::Json message_;
    std::optional<std::string> messageText_;
    mutable bool messageParsed_ = true;
    bool keepCallback_ = false;
    std::any associatedObject_;
};
