/*
 * Builds the error dictionaries a transfer sends to the page, and logs each one before returning
 * it.
 */
#include "plugins/file-transfer/HSTransferHost.h"

#include "platform/Log.h"

using platform::Json;

Json HSTransferHost::createFileTransferError(int code, const std::optional<std::string>& source,
                                             const std::optional<std::string>& target) {
    Json error = Json::object();
    // An absent source or target is left out of the dictionary rather than set to null.
    error["code"] = code;
    if (source) error["source"] = *source;
    if (target) error["target"] = *target;
    platform::logf("FileTransferError %@", error);
    return error;
}

Json HSTransferHost::createFileTransferError(int code, const std::optional<std::string>& source,
                                             const std::optional<std::string>& target,
                                             int httpStatus,
                                             const std::optional<std::string>& body) {
    Json error = Json::object();
    error["code"] = code;
    if (source) error["source"] = *source;
    if (target) error["target"] = *target;
    // The long form always carries the status, even zero, while source, target and body stay
    // optional.
    error["http_status"] = httpStatus;
    if (body) error["body"] = *body;
    platform::logf("FileTransferError %@", error);
    return error;
}
