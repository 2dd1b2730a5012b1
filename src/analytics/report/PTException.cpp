/*
 * Builds protocol failures, with the description text fixed once when the exception is
 * constructed. what() points into that stored text, so the pointer stays valid as long as the
 * exception does.
 */
#include "analytics/report/PTException.h"

#include "platform/Format.h"

PTException::PTException(std::string name, std::string reason,
                         std::optional<platform::Json> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
    // This is the only place the description is set. what() hands out this string's buffer, so
    // changing the string later would invalidate pointers already given out.
    description_ = name_ + ": " + reason_;
    if (userInfo_) description_ += platform::format("\n  userInfo = %@", *userInfo_);
}

PTException PTException::exceptionWithName(std::string name) {
    // With no reason given, the reason text is the word unknown.
    return PTException(std::move(name), "unknown", std::nullopt);
}

PTException PTException::exceptionWithName(std::string name, std::string reason) {
    return PTException(std::move(name), std::move(reason), std::nullopt);
}

PTException PTException::exceptionWithName(std::string name, std::string reason,
                                           std::optional<platform::Json> error) {
    std::optional<platform::Json> info;
    // An error is wrapped under the key "error". Without one, the user information stays empty and
    // the description has no userInfo line.
    if (error) info = platform::Json{{"error", std::move(*error)}};
    return PTException(std::move(name), std::move(reason), std::move(info));
}

std::string PTException::description() const {
    return description_;
}
