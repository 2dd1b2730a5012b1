// A transport that cannot deliver the bytes asked for (most often: fewer bytes remain
// than a read needs). Always named "TTransportException". Any thread.
#pragma once

#include "analytics/report/PTException.h"

class PTTransportException : public PTException {
  public:
    static constexpr const char* kName = "TTransportException";

    explicit PTTransportException(std::string reason,
                                  std::optional<platform::Json> userInfo = std::nullopt);

    static PTTransportException exceptionWithReason(std::string reason);
    static PTTransportException exceptionWithReason(std::string reason,
                                                    std::optional<platform::Json> error);
};
