/*
 * Uploads envelope files one at a time. Each file's bytes are POSTed to the collector and, failing
 * that, to the backup host. An answer counts only when the exchange had no error and the reply has
 * a non-empty body with a trimmed Content-Type of application/thrift. A 200 whose body reads as a
 * valid response record gets the file deleted and the request counted, with verifyResponseData
 * deciding success. The run stops at the first file no host took, when analytics is switched off,
 * or in the background without background tasks, and then tells the listener, if any.
 */
#include "analytics/transport/PAWorker.h"

#include <fstream>
#include <iterator>

#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTSerialization.h"
#include "analytics/transport/PAHttp.h"
#include "analytics/transport/PAUploadListener.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

// Gives nullopt when the file cannot be opened or the stream reports an I/O error. An empty file
// yields empty bytes.
std::optional<platform::Bytes> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    platform::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// True when the bytes hold a whole response record. An answer that does not read as
// one is no answer from the service: the file it was for is kept.
bool readsAsResponse(std::span<const std::uint8_t> body) {
    // Any exception from reading or validating the record makes the answer count as none.
    try {
        PTResponse response;
        PTSerialization::readRecord(response, body);
        response.validate();
        return true;
    } catch (const std::exception& e) {
        platform::logf(
            "PLOG: the collector's answer is not a response record (%@); the report "
            "is kept",
            e.what());
        return false;
    }
}

// Strips spaces and tabs at both ends only, so " application/thrift\t" becomes
// "application/thrift". Blank text becomes empty.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

PAWorker::PAWorker(std::vector<fs::path> paths, PAUploadListener* listener)
    : envelopeFilePaths(std::move(paths)), listener_(listener) {}

void PAWorker::main() {
    const PulseSession& session = PulseSession::shared();
    // Each true return from postDataWithFile has removed the front path from the list, so the loop
    // moves to the next file. A false return ends the run.
    while (!envelopeFilePaths.empty()) {
        if (!PulseConfig::analyticsEnabled()) break;  // switched off meanwhile: its files are gone
        if (!postDataWithFile(envelopeFilePaths.front())) break;
        if (session.appInBackGround && !PulseApp::shared().backgroundTaskEnabled()) break;
    }
    if (listener_) listener_->uploadRunEnded();
}

bool PAWorker::postDataWithFile(const fs::path& path) {
    // The collector is tried first, then the backup host. A base URL that is empty is skipped.
    for (const std::string& base :
         {PulseConfig::collectorURL(), PulseConfig::backupCollectorURL()}) {
        if (base.empty()) continue;
        if (postDataToServer(base, path)) return true;
        // Throttling is checked only after a host did not take the file.
        if (listener_ && listener_->uploadsThrottled()) {
            // A throttled service gets no retry: what waits is dropped.
            for (const fs::path& file : envelopeFilePaths) {
                std::error_code ec;
                fs::remove(file, ec);
            }
            envelopeFilePaths.clear();
            return false;
        }
    }
    return false;
}

platform::HttpRequest PAWorker::setupRequest(const std::string& baseURL) {
    platform::HttpRequest request;
    request.url = PAHttp::endpoint(baseURL, "/app_logs");
    request.method = "POST";
    request.setHeader("Msg-Type", "envelope");
    request.setHeader("Content-Type", "envelope");
    request.setHeader(
        "X-Pulse-Sdk",
        platform::format("%@/%@ %@/%@ %@/%@ %@", PAEnvironment::sdkTypeString(),
                         PAEnvironment::sdkVersionString(),
                         PAUtil::urlEncode(PAEnvironment::appDisplayNameString()),
                         PAUtil::urlEncode(PulseApp::shared().appVersion()),
                         PAEnvironment::deviceModelString(), PAEnvironment::osVersionString(),
                         PAUtil::md5(PulseApp::shared().appid())));
    // The value is Clock::now() multiplied by 1000 and truncated to an integer.
    request.setHeader("X-Pulse-UTC",
                      std::to_string(static_cast<long long>(platform::Clock::now() * 1000)));
    request.setHeader("Cache-Control", "no-cache");
    // A redirect would repeat the upload as a GET without its body, and that request's
    // answer says nothing about the report: the redirect itself is the answer (not a
    // delivery), and the file stays.
    request.followRedirects = false;
    return request;
}

bool PAWorker::postDataToServer(const std::string& baseURL, const fs::path& path) {
    std::optional<platform::Bytes> bytes = readFile(path);
    if (!bytes) {
        // Gone since the list was made: nothing left to send for it.
        platform::logf("PLOG: the report %@ cannot be read; skipped", path.filename().string());
        // The path leaves the list, but nothing is removed from disk. Returning true lets the run
        // continue with the next file.
        std::erase(envelopeFilePaths, path);
        return true;
    }
    platform::HttpRequest request = setupRequest(baseURL);
    request.body = platform::HttpBody::bytes(std::move(*bytes));

    const double started = platform::Clock::monotonic();
    const PAHttp::Result result = PAHttp::send(request);
    const double elapsedMs = (platform::Clock::monotonic() - started) * 1000;
    // Whole elapsed milliseconds, so 1234.7 ms gives 1234. The value is 0 when the clock did not
    // advance, and it is cut to 32 bits.
    const auto usedTime = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(elapsedMs > 0 ? static_cast<std::uint64_t>(elapsedMs) : 0));
    // Recorded after every exchange, whatever its outcome.
    PulseConfig::setLastPostDate();

    const auto contentType =
        result.response ? result.response->header("Content-Type") : std::optional<std::string>();
    if (!result.error && result.response && !result.body.empty() && contentType &&
        trimmed(*contentType) == "application/thrift") {
        const int status = result.response->statusCode;
        // A non-200 reply of the right type keeps the file, and the next host is tried.
        if (status != 200) {
            PulseApp::debugf("(Response Applog) {\"fail\": \"statusCode\":%d}", status);
            PulseConfig::incrementRequest(false, usedTime);
            return false;
        }
        if (!readsAsResponse(result.body)) {
            PulseConfig::incrementRequest(false, usedTime);
            return false;
        }
        // A record that reads but fails verifyResponseData still deletes the file, because the
        // service answered for it. Only success saves the id tracking.
        PulseThrift& thrift = PulseThrift::sharedInstance();
        const bool ok = thrift.verifyResponseData(result.body);
        if (ok) {
            PulseApp::debugf("(Response Applog) {\"success\": \"ok\"}");
            thrift.saveIdTracking();
        } else {
            PulseApp::debugf("(Response Applog) {\"fail\": \"error\"}");
        }
        PulseConfig::incrementRequest(ok, usedTime);
        deleteFile(path);
        return true;
    }
    // An exchange error, no response, an empty body or another content type all count as a failed
    // request and keep the file.
    PulseConfig::incrementRequest(false, usedTime);
    if (result.error) PulseApp::debugf("(Error   Applog) %@", result.error->message);
    return false;
}

// Errors from removal are ignored. The path leaves the list either way, which lets main() advance.
void PAWorker::deleteFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    std::erase(envelopeFilePaths, path);
}
