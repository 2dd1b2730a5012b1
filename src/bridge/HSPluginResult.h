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

    HSPluginResultStatus status() const { return status_; }
    // JSON null when the result carries no message.
    const platform::Json& message() const { return message_; }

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
    platform::Json message_;
    bool keepCallback_ = false;
    std::any associatedObject_;
};
