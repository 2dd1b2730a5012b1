/*
 * Follows one transfer's connection events and turns them into the page's results. For a download
 * with a 2xx answer, a temporary file is opened beside the target. Body bytes go into that file
 * either on the transfer thread (takeDataOnTransferThread, then a didTakeData notice) or on the
 * queue (didReceiveData), and didFinishLoading renames it over the target. Upload answers and
 * non-2xx bodies collect in responseData. Progress results keep the callback, and each final path
 * first wins claimEnd, then calls forget or cancelTransfer before sending. fileLock_ guards the
 * state shared with the transfer thread, and connectionLock_ guards a connection that a cancel may
 * find not yet set.
 */
#include "plugins/file-transfer/HSFileTransferDelegate.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
#include "platform/Log.h"
#include "platform/PartialDownloads.h"
#include "platform/Text.h"
#include "plugins/file-transfer/HSFileTransferEntityLengthRequest.h"
#include "plugins/file-transfer/HSFileTransferFiles.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Progress results are sent at most this often (the last one always), so a fast
// transfer does not flood the page with more results than it can handle.
constexpr double kProgressInterval = 0.02;

// Uses a monotonic clock, so the interval check is not thrown off by changes to wall-clock time.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

HSPluginResult progressResult(bool lengthComputable, std::int64_t loaded, std::int64_t total) {
    HSPluginResult result(
        HSPluginResultStatus::Ok,
        Json{{"lengthComputable", lengthComputable}, {"loaded", loaded}, {"total", total}});
    // Keep-callback lets the page's callback receive further results after this one.
    result.setKeepCallbackAsBool(true);
    return result;
}

}  // namespace

HSFileTransferDelegate::HSFileTransferDelegate() = default;

HSFileTransferDelegate::~HSFileTransferDelegate() {
    // A delegate dropped without finishing removes its partial temporary file; after a successful
    // rename tempFilePath_ is empty, so the target stays.
    removeTargetFile();
}

std::string HSFileTransferDelegate::bodyText() const {
    return std::string(responseData.begin(), responseData.end());
}

void HSFileTransferDelegate::sendResult(const HSPluginResult& result) {
    HSPlugin* owner = plugin();
    if (HSCommandDelegate* delegate = owner ? owner->commandDelegate() : nullptr) {
        delegate->sendPluginResult(result, callbackId);
    }
}

void HSFileTransferDelegate::didReceiveResponse(const platform::HttpResponse& response) {
    mimeType = response.mimeType;
    if (response.isHTTP) {
        responseCode = response.statusCode;
        bytesExpected = response.expectedContentLength;
        for (const auto& [name, value] : response.headers) {
            if (responseHeaders.contains(name)) {
                // A header name that appears twice is joined into one value, so two Set-Cookie
                // lines "a" and "b" give "a, b".
                responseHeaders[name] = responseHeaders[name].get<std::string>() + ", " + value;
            } else {
                responseHeaders[name] = value;
            }
        }
        // A 200 download of unknown length (-1) starts a HEAD request for the length, and
        // updateProgress holds progress back while that request exists.
        if (direction == HSFileTransferDirection::Download && responseCode == 200 &&
            bytesExpected == -1) {
            std::lock_guard lock(fileLock_);
            if (!ended_) {
                entityLengthRequest = std::make_unique<HSFileTransferEntityLengthRequest>(
                    request, shared_from_this(), platform::operationEventQueue(command->queue()));
            }
        }
    } else {
        // A non-HTTP response, such as one for a file URL, counts as 200 and is saved like a
        // successful download.
        responseCode = 200;
        bytesExpected = response.expectedContentLength;
    }
    if (direction == HSFileTransferDirection::Download && responseCode >= 200 &&
        responseCode < 300) {
        std::string failure;
        // An empty failure means the open was refused only because the transfer had already ended,
        // so nothing is sent; otherwise whoever wins claimEnd reports the failure as an IoError.
        if (!openTargetFile(failure) && !failure.empty() && claimEnd()) {
            cancelTransferWithError(failure);
        }
    }
}

bool HSFileTransferDelegate::openTargetFile(std::string& failure) {
    std::lock_guard lock(fileLock_);
    return openTargetFileLocked(failure);
}

bool HSFileTransferDelegate::openTargetFileLocked(std::string& failure) {
    // An ended transfer opens no file and reports no failure.
    if (ended_) return false;
    // Whichever comes first opens it: the response on the queue, or the first piece of
    // the body on the transfer thread.
    if (!fileOpenTried_) {
        fileOpenTried_ = true;
        openTargetFileOnce(openFailure_);
    }
    // Every caller gets the failure text of the one attempt, so the transfer thread and the queue
    // see the same outcome.
    failure = openFailure_;
    return targetFileHandle_ != nullptr;
}

void HSFileTransferDelegate::openTargetFileOnce(std::string& failure) {
    const auto path = targetFilePath();
    // A target with no file-system URL, such as a local path that no root claims, fails here,
    // after the server has answered.
    if (!path || path->empty()) {
        failure = "Could not create target file";
        return;
    }
    const fs::path target(*path);
    std::error_code ec;
    // Missing parent directories are created, so a target ".../docs/new/f.txt" creates docs and
    // new as needed.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        failure = "Could not create path to save downloaded file: " + ec.message();
        return;
    }
    // Neither a directory at the target nor a path with an empty file name can be replaced by a
    // file.
    if (fs::is_directory(target, ec) || target.filename().empty()) {
        failure = "Could not create target file";
        return;
    }
    // The download goes to a temporary file beside the target and replaces the target
    // only when it is complete: a file already there survives any failure.
    // It is held locked while open, so that a sweep for leftovers passes it by.
    std::string temp;
    const int fd = platform::PartialDownloads::create(target, temp);
    if (fd < 0) {
        failure = "Could not create target file";
        return;
    }
    // From here the FILE* owns the descriptor, and fclose closes it.
    targetFileHandle_ = ::fdopen(fd, "wb");
    if (!targetFileHandle_) {
        ::close(fd);
        ::unlink(temp.c_str());
        failure = "Could not open target file for writing";
        return;
    }
    // The paths are set only after full success, so removeTargetFile never unlinks a file this
    // delegate did not create.
    tempFilePath_ = temp;
    finalFilePath_ = *path;
    return;
}

bool HSFileTransferDelegate::takeDataOnTransferThread(const platform::HttpResponse& response,
                                                      std::span<const std::uint8_t> bytes) {
    // Returning false leaves the bytes to didReceiveData on the queue; uploads and non-2xx answers
    // are never written to a file.
    if (direction != HSFileTransferDirection::Download) return false;
    const int status = response.isHTTP ? response.statusCode : 200;
    if (status < 200 || status >= 300) return false;
    {
        std::lock_guard lock(fileLock_);
        std::string failure;
        openTargetFileLocked(failure);
        // After the first write error nothing more is written; the error waits in writeFailure_
        // until didTakeData reports it on the queue.
        if (targetFileHandle_ && writeFailure_.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), targetFileHandle_) != bytes.size()) {
            writeFailure_ = std::strerror(errno);
        }
    }
    // Atomic because the queue reads this count in didTakeData while this thread keeps adding to
    // it.
    bytesTaken_.fetch_add(static_cast<std::int64_t>(bytes.size()));
    return true;
}

void HSFileTransferDelegate::didTakeData() {
    std::string failure;
    {
        std::lock_guard lock(fileLock_);
        failure = writeFailure_;
    }
    if (!failure.empty()) {
        if (claimEnd()) cancelTransferWithError("Could not write target file: " + failure);
        return;
    }
    // The count is copied from the transfer thread's running total rather than added to, so
    // notices that arrive late or together never count bytes twice.
    bytesTransfered = bytesTaken_.load();
    updateProgress();
}

void HSFileTransferDelegate::didReceiveData(std::span<const std::uint8_t> bytes) {
    // An upload's count is of the bytes it sent, not of the answer's.
    if (direction == HSFileTransferDirection::Download) {
        bytesTransfered += static_cast<std::int64_t>(bytes.size());
    }
    bool writeFailed = false;
    bool wroteFile = false;
    {
        std::lock_guard lock(fileLock_);
        // With a file open the bytes go into it; otherwise they are kept in memory as the response
        // text used in results.
        if (targetFileHandle_) {
            wroteFile = true;
            writeFailed =
                std::fwrite(bytes.data(), 1, bytes.size(), targetFileHandle_) != bytes.size();
        }
    }
    if (writeFailed) {
        const std::string reason = std::strerror(errno);
        if (claimEnd()) cancelTransferWithError("Could not write target file: " + reason);
        return;
    }
    if (!wroteFile) responseData.insert(responseData.end(), bytes.begin(), bytes.end());
    if (direction == HSFileTransferDirection::Download) updateProgress();
}

void HSFileTransferDelegate::didSendBodyData(std::int64_t sent, std::int64_t expected) {
    bytesTransfered = sent;
    // The update where sent equals expected always goes out, and others go out at most once per
    // interval: updates at 0.000 s and 0.010 s send only the first.
    if (ended_ || (sent != expected && now() - lastProgressTime_ < kProgressInterval)) return;
    lastProgressTime_ = now();
    sendResult(progressResult(true, sent, expected));
}

void HSFileTransferDelegate::updateProgress() {
    if (direction != HSFileTransferDirection::Download || ended_) return;
    {
        std::lock_guard lock(fileLock_);
        // While a HEAD request for the length is still outstanding, progress waits rather than
        // report an unknown total.
        if (bytesExpected == -1 && entityLengthRequest) return;
    }
    // Pieces written on the transfer thread are counted when their notice arrives, so
    // several notices may find the same count: only a count that grew is news.
    if (bytesTransfered == lastProgressBytes_) return;
    if (bytesTransfered != bytesExpected && now() - lastProgressTime_ < kProgressInterval) return;
    lastProgressTime_ = now();
    lastProgressBytes_ = bytesTransfered;
    // lengthComputable is false only while the length is still -1, and total is then -1 as well.
    sendResult(progressResult(bytesExpected != -1, bytesTransfered, bytesExpected));
}

void HSFileTransferDelegate::updateBytesExpected(std::int64_t expected) {
    // Called by the HEAD request on the same queue; a progress result goes out now if the count
    // has grown since the last one.
    bytesExpected = expected;
    updateProgress();
}

void HSFileTransferDelegate::didFinishLoading() {
    platform::logf("File Transfer Finished with response code %d", responseCode);
    // A transfer that was already aborted or failed has had its answer, so this one sends nothing.
    if (!claimEnd()) return;
    const bool ok = responseCode >= 200 && responseCode < 300;
    if (direction == HSFileTransferDirection::Upload) {
        const std::string text = bodyText();
        if (ok) {
            Json message = Json::object();
            // A body that is not valid UTF-8 is left out, along with the headers, because the
            // result is sent as JSON text.
            if (platform::isValidUtf8(text)) {
                message["response"] = text;
                message["headers"] = responseHeaders;
            }
            // For an upload this holds the body bytes sent, as recorded by didSendBodyData.
            message["bytesSent"] = bytesTransfered;
            message["responseCode"] = responseCode;
            forget();
            sendResult(HSPluginResult(HSPluginResultStatus::Ok, message));
        } else {
            forget();
            sendResult(HSPluginResult(HSPluginResultStatus::Error,
                                      HSTransferHost::createFileTransferError(
                                          CONNECTION_ERR, source, target, responseCode, text)));
        }
        return;
    }

    std::string finalPath;
    bool moved = false;
    {
        std::lock_guard lock(fileLock_);
        if (targetFileHandle_) {
            // Renamed while still open (and so still held): once closed, a sweep could
            // take it for a leftover. The flush has handed every byte to the system.
            const bool flushed = std::fflush(targetFileHandle_) == 0;
            finalPath = finalFilePath_;
            // moved stays false when the flush fails, so a short file never replaces the target.
            moved = flushed && std::rename(tempFilePath_.c_str(), finalFilePath_.c_str()) == 0;
            std::fclose(targetFileHandle_);
            targetFileHandle_ = nullptr;
            // Cleared only after the rename succeeds; on failure it stays set so that
            // cancelTransfer removes the temporary file.
            if (moved) tempFilePath_.clear();
        }
    }
    // An empty finalPath means no file was ever open, as for a non-2xx answer, and the body text
    // goes into the CONNECTION_ERR result.
    if (finalPath.empty()) {
        forget();
        sendResult(HSPluginResult(HSPluginResultStatus::Error,
                                  HSTransferHost::createFileTransferError(
                                      CONNECTION_ERR, source, target, responseCode, bodyText())));
        return;
    }
    if (!moved) {
        // The temporary file is still on disk here; cancelTransfer removes it and the page gets an
        // IoError.
        cancelTransferWithError("Could not create target file");
        return;
    }
    forget();
    const Json entry =
        HSFileTransferFiles(plugin()).makeEntryForURL(targetURL.value_or(target), finalPath);
    sendResult(HSPluginResult(HSPluginResultStatus::Ok, entry));
}

void HSFileTransferDelegate::didFailWithError(const platform::HttpError& error) {
    if (!claimEnd()) return;
    const std::string received = bodyText();
    const Json dict = HSTransferHost::createFileTransferError(
        CONNECTION_ERR, source, target, responseCode, received.empty() ? error.message : received);
    platform::logf("File Transfer Error: %@", error.message);
    // Cancelling also removes the entry from activeTransfers and deletes the partial file.
    cancelTransfer();
    sendResult(HSPluginResult(HSPluginResultStatus::Error, dict));
}

void HSFileTransferDelegate::forget() {
    {
        std::lock_guard lock(fileLock_);
        entityLengthRequest.reset();
    }
    // Passes this, so a newer transfer under the same id is left in place.
    if (command) command->removeTransfer(objectId, this);
}

std::shared_ptr<platform::HttpTask> HSFileTransferDelegate::connection() const {
    std::lock_guard lock(connectionLock_);
    return connection_;
}

void HSFileTransferDelegate::setConnection(std::shared_ptr<platform::HttpTask> connection) {
    std::lock_guard lock(connectionLock_);
    connection_ = std::move(connection);
    // A cancel that came before the connection was attached, such as an abort right after start,
    // takes effect as soon as the connection is attached.
    if (connectionCancelled_ && connection_) connection_->cancel();
}

void HSFileTransferDelegate::cancelTransfer() {
    {
        std::lock_guard lock(connectionLock_);
        connectionCancelled_ = true;
        if (connection_) connection_->cancel();
    }
    forget();
    removeTargetFile();
}

void HSFileTransferDelegate::cancelTransferWithError(const std::string& errorMessage) {
    const Json dict = HSTransferHost::createFileTransferError(FILE_NOT_FOUND_ERR, source, target,
                                                              responseCode, errorMessage);
    platform::logf("File Transfer Error: %@", errorMessage);
    cancelTransfer();
    sendResult(HSPluginResult(HSPluginResultStatus::IoError, dict));
}

std::optional<std::string> HSFileTransferDelegate::targetFilePath() const {
    if (!targetURL) return std::nullopt;
    return HSFileTransferFiles(plugin()).localPathForURL(*targetURL);
}

void HSFileTransferDelegate::removeTargetFile() {
    std::lock_guard lock(fileLock_);
    // The file is closed and unlinked under fileLock_, so the transfer thread cannot write between
    // the two steps.
    if (targetFileHandle_) {
        std::fclose(targetFileHandle_);
        targetFileHandle_ = nullptr;
    }
    if (!tempFilePath_.empty()) {
        ::unlink(tempFilePath_.c_str());
        tempFilePath_.clear();
    }
}
