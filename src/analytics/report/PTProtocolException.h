// A malformed or unreadable encoding (bad message header, missing required field, a
// body that cannot be allocated). Always named "TProtocolException". Any thread.
#pragma once

#include "analytics/report/PTException.h"

class PTProtocolException : public PTException {
  public:
    static constexpr const char* kName = "TProtocolException";

    explicit PTProtocolException(std::string reason,
                                 std::optional<platform::Json> userInfo = std::nullopt);

    static PTProtocolException exceptionWithReason(std::string reason);
    static PTProtocolException exceptionWithReason(std::string reason,
                                                   std::optional<platform::Json> error);
};
