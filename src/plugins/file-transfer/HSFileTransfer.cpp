/*
 * Runs uploads and downloads for the page. upload and download read the command's arguments and
 * validate the file and URL. Each then builds an HttpRequest and hands it, with a fresh
 * HSFileTransferDelegate, to startTransfer. startTransfer records the delegate in activeTransfers_
 * under the page's transfer id and starts the connection, with events on the single serial queue.
 * The delegate sends progress and the final result, and calls removeTransfer when done. abort,
 * onReset and the destructor cancel whatever is still recorded, and claimEnd decides which path
 * may send a transfer's one final answer.
 */
#include "plugins/file-transfer/HSFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/URL.h"
#include "platform/http/BoundPipe.h"
#include "plugins/file-transfer/HSFileTransferDelegate.h"
#include "plugins/file-transfer/HSFileTransferFiles.h"

using platform::Json;

namespace {

// The multipart delimiter, used both in the Content-Type header and between the body's parts, so
// the two uses must stay identical.
const std::string kBoundary = "+++++org.hybridshell.formBoundary";
// Buffer size of the bound pipe between the background body writer and the connection in chunked
// mode.
constexpr std::size_t kStreamBufferSize = 32768;

// The text form of a header or param value: strings as they are, numbers and booleans
// as written; nothing for objects and arrays.
std::optional<std::string> textOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // dump() writes JSON text, so 3 becomes "3", 1.5 becomes "1.5" and true becomes "true".
    if (value.is_number() || value.is_boolean()) return value.dump();
    return std::nullopt;
}

std::string argText(const HSInvokedUrlCommand& command, std::size_t index,
                    const std::string& fallback = {}) {
    const Json v = command.argumentAtIndex(index);
    // Any non-string value, including a missing argument, gives the fallback.
    return v.is_string() ? v.get<std::string>() : fallback;
}

bool argBool(const HSInvokedUrlCommand& command, std::size_t index, bool fallback) {
    const Json v = command.argumentAtIndex(index);
    if (v.is_boolean()) return v.get<bool>();
    // A number counts as true when non-zero (1 gives true, 0 gives false); a string such as "true"
    // gives the fallback.
    if (v.is_number()) return v.get<double>() != 0;
    return fallback;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Only http, https and file URLs can be transferred.
bool isTransferURL(const std::optional<platform::URL>& url) {
    // A URL that failed to parse arrives as nullopt and is refused as well.
    return url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "file");
}

}  // namespace

HSFileTransfer::HSFileTransfer(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("upload", &HSFileTransfer::upload);
    registerAction("download", &HSFileTransfer::download);
    registerAction("abort", &HSFileTransfer::abort);
}

HSFileTransfer::~HSFileTransfer() {
    // Cancels and drops every recorded transfer before the queue is drained below.
    onReset();
    // Events already queued belong to cancelled transfers and do nothing; wait for a
    // running one so none touches this plugin after it is gone.
    if (queue_) queue_->waitUntilAllOperationsAreFinished();
}

void HSFileTransfer::registerClass() {
    HSPluginRegistry::shared().registerClass<HSFileTransfer>("HSFileTransfer");
}

void HSFileTransfer::dispose() {
    onReset();
    HSPlugin::dispose();
}

std::shared_ptr<platform::OperationQueue> HSFileTransfer::queue() {
    std::lock_guard lock(lock_);
    // Created on first use with one concurrent operation, so all transfers' events run one at a
    // time and in order; the lock stops two callers from creating two queues.
    if (!queue_) queue_ = std::make_shared<platform::OperationQueue>(1);
    return queue_;
}

void HSFileTransfer::sendError(const Json& error, HSPluginResultStatus status,
                               const std::optional<std::string>& callbackId) {
    if (HSCommandDelegate* delegate = commandDelegate()) {
        delegate->sendPluginResult(HSPluginResult(status, error), callbackId);
    }
}

void HSFileTransfer::applyRequestHeaders(const Json& headers,
                                         platform::HttpRequest& request) const {
    // The defaults are set first so the page's headers below can replace them: each page header
    // removes any header of the same name before adding its own values.
    request.setHeader("X-Requested-With", "XMLHttpRequest");
    if (HSCommandDelegate* delegate = commandDelegate()) {
        const std::string agent = delegate->userAgent();
        if (!agent.empty()) request.setHeader("User-Agent", agent);
    }
    if (!headers.is_object()) return;
    for (const auto& [name, value] : headers.items()) {
        request.removeHeader(name);
        // A single value is treated as a one-element array, so {"Accept": "a"} and {"Accept":
        // ["a"]} give the same header; an array adds one header line per element.
        const Json values = value.is_array() ? value : Json::array({value});
        for (const Json& v : values) {
            // null becomes the text "null", while objects and arrays inside the list are dropped
            // because textOf gives nothing for them.
            if (v.is_null()) {
                request.headers.emplace_back(name, "null");
            } else if (auto text = textOf(v)) {
                request.headers.emplace_back(name, *text);
            }
        }
    }
}

std::optional<HSFileTransfer::UploadSource> HSFileTransfer::fileDataForUploadCommand(
    const HSInvokedUrlCommand& command) {
    const std::string source = argText(command, 0);
    HSFileTransferFiles files(this);
    files.startFilePlugin();
    // nullopt when the source names no local file; upload then reports FILE_NOT_FOUND_ERR.
    const std::optional<std::string> path = files.localPathForURL(source);
    if (!path) return std::nullopt;
    struct stat info {};
    std::FILE* f = std::fopen(path->c_str(), "rb");
    // The file is opened only to confirm that it is a regular file and to take its size; the
    // upload itself reads it again by path.
    if (!f || ::fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        // Anything that opens but is not regular, such as a directory, is logged as EISDIR;
        // otherwise the errno from fopen or fstat is logged.
        const int err = f && !S_ISREG(info.st_mode) ? EISDIR : errno;
        if (f) std::fclose(f);
        platform::logf("Error opening file %@: %@", source, std::strerror(err));
        return std::nullopt;
    }
    std::fclose(f);
    // The size fixed here goes into the file part's Content-Length and into the request's total
    // length below.
    return UploadSource{*path, static_cast<std::uint64_t>(info.st_size)};
}

void HSFileTransfer::upload(const HSInvokedUrlCommand& command) {
    const std::string source = argText(command, 0);
    const std::string server = argText(command, 1);
    // Missing arguments fall back to field name "file", file name "no-filename" and method "POST";
    // chunked mode defaults to on and trustAllHosts to off.
    const std::string fileKey = argText(command, 2, "file");
    const std::string fileName = argText(command, 3, "no-filename");
    const std::string mimeType = argText(command, 4);
    const Json params = command.argumentAtIndex(5);
    const bool trustAllHosts = argBool(command, 6, false);
    const bool chunkedMode = argBool(command, 7, true);
    const Json headers = command.argumentAtIndex(8);
    // The transfer id may be a string or a number; both are turned into text, so 7 and "7" name
    // the same transfer.
    const std::string objectId = textOf(command.argumentAtIndex(9)).value_or("");
    const std::string method = argText(command, 10, "POST");

    const auto fileData = fileDataForUploadCommand(command);
    if (!fileData) {
        sendError(createFileTransferError(FILE_NOT_FOUND_ERR, source, server),
                  HSPluginResultStatus::Error, command.callbackId());
        return;
    }
    const auto url = platform::URL::parse(server);
    if (!isTransferURL(url) || url->scheme() == "file") {
        platform::logf("File Transfer Error: Invalid server URL %@", server);
        sendError(createFileTransferError(INVALID_URL_ERR, source, server),
                  HSPluginResultStatus::Error, command.callbackId());
        return;
    }

    platform::HttpRequest request;
    request.url = url->string();
    // An empty-string method is still a string, so argText returns it unchanged; it is replaced by
    // POST here.
    request.method = method.empty() ? "POST" : method;
    request.trustAllHosts = trustAllHosts;
    // __cookie is a reserved param: it becomes the Cookie header instead of a form field, and the
    // loop below skips it.
    if (params.is_object() && params.contains("__cookie")) {
        if (auto cookie = textOf(params["__cookie"])) request.setHeader("Cookie", *cookie);
    }
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + kBoundary);

    // The body is prefix, then the file's bytes, then tail. With params {"a": 1}, prefix holds a
    // part named "a" with body 1, followed by the file part's headers and a blank line.
    std::string prefix;
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            if (key == "__cookie") continue;
            const auto text = textOf(value);
            // Object, array and null params are left out of the form.
            if (!text) continue;
            prefix += "--" + kBoundary + "\r\n";
            prefix += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
            prefix += *text + "\r\n";
        }
    }
    prefix += "--" + kBoundary + "\r\n";
    prefix += "Content-Disposition: form-data; name=\"" + fileKey + "\"; filename=\"" + fileName +
              "\"\r\n";
    if (!mimeType.empty()) prefix += "Content-Type: " + mimeType + "\r\n";
    prefix += "Content-Length: " + std::to_string(fileData->size) + "\r\n\r\n";
    const std::string tail = "\r\n--" + kBoundary + "--\r\n";
    // The total is known before sending. For example, a 200-byte prefix, a 1000-byte file and a
    // 40-byte tail give a Content-Length of 1240.
    const std::uint64_t total = prefix.size() + fileData->size + tail.size();
    request.setHeader("Content-Length", std::to_string(total));
    // Applied last, so a page header named Content-Type or Content-Length replaces the value set
    // above.
    applyRequestHeaders(headers, request);

    if (chunkedMode) {
        // The body streams through a bound pipe that background work fills.
        auto pipe = std::make_shared<platform::BoundPipe>(kStreamBufferSize);
        request.body = platform::HttpBody::pipe(pipe, static_cast<std::int64_t>(total));
        // Captures copies of everything it uses, so it depends neither on this stack frame nor on
        // the plugin while it runs in the background.
        auto writeBody = [pipe, prefix, path = fileData->path, tail] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                platform::log("FileTransfer: Failed to open writeStream");
                // closeWrite is reached on every path out of this lambda, failure included, so the
                // pipe's reader sees the body end.
                pipe->closeWrite();
                return;
            }
            bool ok = pipe->writeAll(
                {reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size()});
            if (ok) {
                // The file goes from the disk straight into the pipe, with no copy between.
                int error = 0;
                const auto status = pipe->writeAllFromFile(fd, error);
                if (status == platform::BoundPipe::FileStatus::SourceError) {
                    platform::logf("WriteStreamError domain: %ld error: %ld", 1L,
                                   static_cast<long>(error));
                }
                // Any result other than SourceEnd, such as a source error, leaves out the tail.
                ok = status == platform::BoundPipe::FileStatus::SourceEnd;
            }
            if (ok)
                pipe->writeAll({reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()});
            ::close(fd);
            pipe->closeWrite();
        };
        // Uses the host's background runner when there is a command delegate, and otherwise the
        // global queue.
        if (HSCommandDelegate* delegate = commandDelegate()) {
            delegate->runInBackground(std::move(writeBody));
        } else {
            platform::DispatchQueue::globalAsync(std::move(writeBody));
        }
    } else {
        // Unchunked mode gives the client the three pieces, with the file as a path, and the
        // client sends them itself.
        request.body = platform::HttpBody::segments(
            {bytesOf(prefix), std::filesystem::path(fileData->path), bytesOf(tail)});
    }

    auto delegate = std::make_shared<HSFileTransferDelegate>();
    delegate->command = this;
    delegate->direction = HSFileTransferDirection::Upload;
    // A command with no callback id gets "", and the transfer's results are sent to that id.
    delegate->callbackId = command.callbackId().value_or("");
    delegate->objectId = objectId;
    delegate->source = source;
    delegate->target = server;
    delegate->trustAllHosts = trustAllHosts;
    startTransfer(delegate, std::move(request));
}

void HSFileTransfer::download(const HSInvokedUrlCommand& command) {
    const std::string source = argText(command, 0);
    std::string target = argText(command, 1);
    const bool trustAllHosts = argBool(command, 2, false);
    const std::string objectId = textOf(command.argumentAtIndex(3)).value_or("");
    const Json headers = command.argumentAtIndex(4);

    HSFileTransferFiles files(this);
    files.startFilePlugin();
    // A local path and a file:// URL name a file only inside the app's file systems:
    // either is recorded under its hsfile:// URL, and one that no file system claims
    // (outside every root, or climbing out of one) is refused once the server answers.
    std::optional<std::string> targetURL;
    const bool pathTarget = target.starts_with("/") || HSFileTransferFiles::isFileURL(target);
    if (target.starts_with("/")) {
        // Runs of slashes collapse one pair at a time, so "/a//b///c" becomes "/a/b/c" before the
        // path is mapped.
        while (target.find("//") != std::string::npos) {
            target.replace(target.find("//"), 2, "/");
        }
        targetURL = files.fileSystemURLforLocalPath(target);
    } else if (HSFileTransferFiles::isFileURL(target)) {
        targetURL = files.fileSystemURLforFileURL(target);
    } else if (files.isFileOrFileSystemURL(target)) {
        targetURL = target;
    }

    const auto url = platform::URL::parse(source);
    if (!isTransferURL(url)) {
        platform::logf("File Transfer Error: Invalid server URL %@", source);
        sendError(createFileTransferError(INVALID_URL_ERR, source, target),
                  HSPluginResultStatus::Error, command.callbackId());
        return;
    }
    // Only a target that is neither a path nor a recognised URL fails here; an unclaimed path
    // fails later, when the delegate tries to open it.
    if (!pathTarget && !targetURL) {
        platform::logf("File Transfer Error: Invalid file path or URL %@", target);
        sendError(createFileTransferError(FILE_NOT_FOUND_ERR, source, target),
                  HSPluginResultStatus::Error, command.callbackId());
        return;
    }

    platform::HttpRequest request;
    request.url = url->string();
    request.trustAllHosts = trustAllHosts;
    applyRequestHeaders(headers, request);

    auto delegate = std::make_shared<HSFileTransferDelegate>();
    delegate->command = this;
    delegate->direction = HSFileTransferDirection::Download;
    delegate->callbackId = command.callbackId().value_or("");
    delegate->objectId = objectId;
    delegate->source = source;
    delegate->target = targetURL.value_or(target);
    delegate->targetURL = targetURL;
    delegate->trustAllHosts = trustAllHosts;
    // Kept on the delegate so a HEAD request can repeat it when the response gives no length.
    delegate->request = request;
    startTransfer(delegate, std::move(request));
}

void HSFileTransfer::startTransfer(const std::shared_ptr<HSFileTransferDelegate>& delegate,
                                   platform::HttpRequest request) {
    // The map entry is written before the connection starts and under this lock, so an event that
    // ends the transfer at once still finds its entry to remove.
    std::lock_guard lock(lock_);
    // A page that reuses the id of a running transfer replaces it; the old one is
    // cancelled so it does not run on untracked.
    if (auto it = activeTransfers_.find(delegate->objectId); it != activeTransfers_.end()) {
        auto old = it->second;
        // If the old transfer has already claimed its end, its own final result is on its way and
        // it is only dropped from the map here.
        if (old->claimEnd()) old->cancelTransfer();
    }
    // Overwriting the entry turns the old delegate's later removeTransfer into a no-op, because
    // that check compares the pointer as well as the id.
    activeTransfers_[delegate->objectId] = delegate;
    delegate->setConnection(platform::HttpClient::shared().start(
        std::move(request), delegate, platform::operationEventQueue(queue())));
}

bool HSFileTransfer::removeTransfer(const std::string& objectId,
                                    const HSFileTransferDelegate* delegate) {
    std::lock_guard lock(lock_);
    auto it = activeTransfers_.find(objectId);
    // The pointer check stops a finishing transfer from removing a newer one that reused its id.
    if (it == activeTransfers_.end() || it->second.get() != delegate) return false;
    activeTransfers_.erase(it);
    return true;
}

void HSFileTransfer::abort(const HSInvokedUrlCommand& command) {
    const std::string objectId = textOf(command.argumentAtIndex(0)).value_or("");
    std::shared_ptr<HSFileTransferDelegate> delegate;
    {
        std::lock_guard lock(lock_);
        auto it = activeTransfers_.find(objectId);
        if (it == activeTransfers_.end()) return;
        delegate = it->second;
        if (!delegate->claimEnd()) return;  // its final result is on its way
        // Cancelled while the lock is still held; the CONNECTION_ABORTED result is sent after the
        // lock is released.
        delegate->cancelTransfer();
    }
    sendError(createFileTransferError(CONNECTION_ABORTED, delegate->source, delegate->target),
              HSPluginResultStatus::Error, delegate->callbackId);
}

void HSFileTransfer::onReset() {
    std::lock_guard lock(lock_);
    while (!activeTransfers_.empty()) {
        auto delegate = activeTransfers_.begin()->second;
        // The claim's result is ignored, so even a transfer whose final result is already on its
        // way is cancelled.
        delegate->claimEnd();
        delegate->cancelTransfer();
        // cancelTransfer normally removes this entry already, through forget and removeTransfer
        // re-entering lock_; the erase by id makes sure the loop moves on even when command is
        // unset.
        activeTransfers_.erase(delegate->objectId);
    }
}

std::size_t HSFileTransfer::activeTransferCount() const {
    std::lock_guard lock(lock_);
    return activeTransfers_.size();
}

bool HSFileTransfer::hasActiveTransfer(const std::string& objectId) const {
    std::lock_guard lock(lock_);
    return activeTransfers_.contains(objectId);
}
