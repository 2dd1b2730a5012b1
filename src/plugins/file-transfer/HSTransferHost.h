// What a running transfer (HSFileTransferDelegate) needs from the plugin that started it:
// the plugin itself, whose command delegate answers the page and which names files
// (HSFileTransferFiles); the serial queue the transfer's connection events arrive on;
// being forgotten once it has ended; and the error dictionaries both send.
//
// The plugin implements it and outlives its transfers: it cancels every one of them and
// waits for their queue before it goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {
class OperationQueue;
}
class HSFileTransferDelegate;
class HSPlugin;

enum class HSFileTransferDirection { Upload = 1, Download = 2 };

// The codes of a transfer's error dictionary.
enum HSFileTransferError {
    FILE_NOT_FOUND_ERR = 1,
    INVALID_URL_ERR = 2,
    CONNECTION_ERR = 3,
    CONNECTION_ABORTED = 4,
};

class HSTransferHost {
  public:
    virtual ~HSTransferHost() = default;

    // {"code", "source", "target"}; the long form adds "http_status" and "body" (when
    // there is one). Each is logged as "FileTransferError %@".
    static platform::Json createFileTransferError(int code,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& target);
    static platform::Json createFileTransferError(int code,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& target,
                                                  int httpStatus,
                                                  const std::optional<std::string>& body);

    // The plugin the transfer answers through.
    virtual HSPlugin* transferPlugin() = 0;
    // The serial queue every transfer's connection events arrive on.
    virtual std::shared_ptr<platform::OperationQueue> queue() = 0;
    // Removes the transfer from the running ones; true when it was there.
    virtual bool removeTransfer(const std::string& objectId,
                                const HSFileTransferDelegate* delegate) = 0;
};
