// The failure family of the binary protocol: a name, a reason text and optional user
// information. Thrown by transports, protocols and records while reading or writing, and
// caught by whoever serialises at the boundary. Plain values; any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "platform/Json.h"

class PTException : public std::exception {
  public:
    PTException(std::string name, std::string reason, std::optional<platform::Json> userInfo);

    static PTException exceptionWithName(std::string name);
    static PTException exceptionWithName(std::string name, std::string reason);
    // With an error, the user information is {"error": error}.
    static PTException exceptionWithName(std::string name, std::string reason,
                                         std::optional<platform::Json> error);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::optional<platform::Json>& userInfo() const { return userInfo_; }

    // "name: reason", and "\n  userInfo = ..." when there is user information.
    std::string description() const;
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string name_;
    std::string reason_;
    std::optional<platform::Json> userInfo_;
    std::string description_;
};
