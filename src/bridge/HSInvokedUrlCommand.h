// One call from the page: callback id, service name, action name and arguments,
// decoded from one entry of a command batch.
//
// Built on the main thread by the command queue and never changed afterwards, so a
// plugin may copy it into background work freely: copies share the arguments, so
// handing a large batch to another thread costs nothing. ArrayBuffer arguments (top-level
// objects {"HSType": "ArrayBuffer", "data": base64}) arrive already decoded into
// binary JSON values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

class HSInvokedUrlCommand {
  public:
    // The type constraint of argumentAtIndex(); Any accepts every non-null value.
    enum class Type { Any, String, Number, Boolean, Object, Array, Binary };

    // Stores the fields, then decodes ArrayBuffer arguments. A non-array `arguments`
    // is taken as an empty list.
    HSInvokedUrlCommand(platform::Json arguments, std::optional<std::string> callbackId,
                        std::string className, std::string methodName);

    // Builds a command from one batch entry: a four-element array of (callback id as
    // string or null, service name, action name, arguments array). Any other shape is
    // not a call and yields nothing; the caller reports it.
    static std::optional<HSInvokedUrlCommand> commandFromJson(platform::Json entry);
    static bool isWellFormedEntry(const platform::Json& entry);

    const platform::Json& arguments() const { return *arguments_; }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::string& className() const { return className_; }
    const std::string& methodName() const { return methodName_; }

    // The argument at the index, or the default when the index is past the end, the
    // element is JSON null, or it is not of the requested type.
    platform::Json argumentAtIndex(std::size_t index, const platform::Json& defaultValue = nullptr,
                                   Type type = Type::Any) const;

    static bool isOfType(const platform::Json& value, Type type);

  private:
    void massageArguments();

    std::shared_ptr<platform::Json>
        arguments_;  // shared by copies, never changed after construction
    std::optional<std::string> callbackId_;
    std::string className_;
    std::string methodName_;
};
