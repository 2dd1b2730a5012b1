// One transfer: receives its connection's events, writes a download into a temporary
// file beside the target (renamed over the target only when the download succeeds, so a
// file that was there survives any failure), sends progress and the final result.
//
// Events arrive on the plugin's serial operation queue; abort and reset come from the
// main thread. Exactly one final result is sent (claimEnd() decides who sends it), and
// the file state is guarded by the delegate's own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/http/HttpClient.h"
#include "plugins/file-transfer/HSExpectedLengthSink.h"
#include "plugins/file-transfer/HSTransferHost.h"

class HSFileTransferEntityLengthRequest;
class HSPluginResult;

class HSFileTransferDelegate : public platform::HttpDelegate,
                               public HSExpectedLengthSink,
                               public std::enable_shared_from_this<HSFileTransferDelegate> {
  public:
    HSFileTransferDelegate();
    ~HSFileTransferDelegate() override;

    // The plugin that started the transfer.
    HSTransferHost* command = nullptr;
    std::string callbackId;
    std::string objectId;
    HSFileTransferDirection direction = HSFileTransferDirection::Upload;
    std::string source;
    std::string target;
    std::optional<std::string> targetURL;  // download: the target as a URL
    std::vector<std::uint8_t> responseData;
    platform::Json responseHeaders = platform::Json::object();
    int responseCode = 0;
    std::int64_t bytesTransfered = 0;
    std::int64_t bytesExpected = -1;
    std::string mimeType;
    bool trustAllHosts = false;
    std::unique_ptr<HSFileTransferEntityLengthRequest> entityLengthRequest;
    platform::HttpRequest request;  // download: for the length probe

    // platform::HttpDelegate
    void didReceiveResponse(const platform::HttpResponse& response) override;
    void didReceiveData(std::span<const std::uint8_t> bytes) override;
    // A download's 2xx body is written to its file on the transfer thread.
    bool takeDataOnTransferThread(const platform::HttpResponse& response,
                                  std::span<const std::uint8_t> bytes) override;
    void didTakeData() override;
    void didSendBodyData(std::int64_t sent, std::int64_t expected) override;
    void didFinishLoading() override;
    void didFailWithError(const platform::HttpError& error) override;

    // The request, set once it is started. Events may arrive before that: a transfer
    // cancelled meanwhile has its request cancelled as soon as it is set.
    std::shared_ptr<platform::HttpTask> connection() const;
    void setConnection(std::shared_ptr<platform::HttpTask> connection);

    // Stops the connection, forgets the transfer and removes the partly written file.
    void cancelTransfer();
    // Error 1 (status IoError) with the message as "body", after cancelling.
    void cancelTransferWithError(const std::string& errorMessage);
    // The local path the download is for: none when no file system claims the target.
    std::optional<std::string> targetFilePath() const;
    // Closes and removes the temporary download file, if one was made.
    void removeTargetFile();
    void updateProgress();
    // HSExpectedLengthSink
    void updateBytesExpected(std::int64_t expected) override;

    // True for the one caller that may send the final result.
    bool claimEnd() { return !ended_.exchange(true); }

  private:
    mutable std::mutex connectionLock_;
    std::shared_ptr<platform::HttpTask> connection_;
    bool connectionCancelled_ = false;
    HSPlugin* plugin() const { return command ? command->transferPlugin() : nullptr; }
    bool openTargetFile(std::string& failure);
    bool openTargetFileLocked(std::string& failure);
    void openTargetFileOnce(std::string& failure);
    void sendResult(const HSPluginResult& result);
    void forget();
    std::string bodyText() const;

    std::atomic<bool> ended_{false};
    std::mutex fileLock_;
    std::FILE* targetFileHandle_ = nullptr;
    std::string tempFilePath_;
    std::string finalFilePath_;
    double lastProgressTime_ = 0;
    std::int64_t lastProgressBytes_ = -1;
    // Written on the transfer thread under fileLock_: whether the file was opened there
    // (once), why that failed, bytes written and why writing failed.
    bool fileOpenTried_ = false;
    std::string openFailure_;
    std::atomic<std::int64_t> bytesTaken_{0};
    std::string writeFailure_;
};
