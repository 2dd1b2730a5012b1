/*
 * Builds protocol exceptions that always carry the name kName. The two-argument factory puts a
 * given error under the "error" key of the user info, and gives no user info when the error is
 * absent.
 */
#include "analytics/report/PTProtocolException.h"

PTProtocolException::PTProtocolException(std::string reason, std::optional<platform::Json> userInfo)
    : PTException(kName, std::move(reason), std::move(userInfo)) {}

PTProtocolException PTProtocolException::exceptionWithReason(std::string reason) {
    return PTProtocolException(std::move(reason));
}

PTProtocolException PTProtocolException::exceptionWithReason(std::string reason,
                                                             std::optional<platform::Json> error) {
    std::optional<platform::Json> info;
    if (error) info = platform::Json{{"error", std::move(*error)}};
    return PTProtocolException(std::move(reason), std::move(info));
}
