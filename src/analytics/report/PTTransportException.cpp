/*
 * Builds transport exceptions that always carry the name kName. The two-argument factory wraps a
 * given error under the "error" key of the user info, and gives none when the error is absent.
 */
#include "analytics/report/PTTransportException.h"

PTTransportException::PTTransportException(std::string reason,
                                           std::optional<platform::Json> userInfo)
    : PTException(kName, std::move(reason), std::move(userInfo)) {}

PTTransportException PTTransportException::exceptionWithReason(std::string reason) {
    return PTTransportException(std::move(reason));
}

PTTransportException PTTransportException::exceptionWithReason(
    std::string reason, std::optional<platform::Json> error) {
    std::optional<platform::Json> info;
    if (error) info = platform::Json{{"error", std::move(*error)}};
    return PTTransportException(std::move(reason), std::move(info));
}
