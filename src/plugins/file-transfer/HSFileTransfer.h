// The file transfer plugin: uploads a file to an HTTP server as multipart/form-data and
// downloads a URL into a file, with progress results while the transfer runs and one
// final result. Files are named by hsfile:// URLs, file:// URLs or local paths.
//
// Actions run on the main thread; each transfer's connection events arrive on the
// plugin's one serial operation queue, and chunked upload bodies are written by
// background work. activeTransfers is guarded by a recursive lock: cancelling a transfer
// takes it again.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
#include "platform/Json.h"
#include "platform/http/HttpTypes.h"
#include "plugins/file-transfer/HSTransferHost.h"

namespace platform {
class OperationQueue;
}
class HSFileTransferDelegate;

class HSFileTransfer : public HSPlugin, public HSTransferHost {
  public:
    explicit HSFileTransfer(platform::WebView* webView);
    ~HSFileTransfer() override;

    // Registers the class under the name "HSFileTransfer".
    static void registerClass();

    void upload(const HSInvokedUrlCommand& command);
    void download(const HSInvokedUrlCommand& command);
    void abort(const HSInvokedUrlCommand& command);
    // Cancels every transfer without answering them.
    void onReset() override;
    void dispose() override;

    // "X-Requested-With", the user agent, then the page's headers (see the README).
    void applyRequestHeaders(const platform::Json& headers, platform::HttpRequest& request) const;

    // Transfers still running, by transfer id.
    std::size_t activeTransferCount() const;
    bool hasActiveTransfer(const std::string& objectId) const;

  private:
    struct UploadSource {
        std::string path;  // a local file to stream
        std::uint64_t size = 0;
    };
    std::optional<UploadSource> fileDataForUploadCommand(const HSInvokedUrlCommand& command);
    void startTransfer(const std::shared_ptr<HSFileTransferDelegate>& delegate,
                       platform::HttpRequest request);
    void sendError(const platform::Json& error, HSPluginResultStatus status,
                   const std::optional<std::string>& callbackId);

    // HSTransferHost
    HSPlugin* transferPlugin() override { return this; }
    std::shared_ptr<platform::OperationQueue> queue() override;
    bool removeTransfer(const std::string& objectId,
                        const HSFileTransferDelegate* delegate) override;

    mutable std::recursive_mutex lock_;
    std::map<std::string, std::shared_ptr<HSFileTransferDelegate>> activeTransfers_;
    std::shared_ptr<platform::OperationQueue> queue_;
};
