/*
 * Sends one HTTP request whose method depends on whether postData is empty, then hands the result
 * to the finish function exactly once. statusCode is recorded whenever a response came back, even
 * on error. When there is neither an error nor a response, a placeholder error is passed instead.
 * On success, finish receives a pointer to receivedData, which the operation keeps.
 */
#include "analytics/transport/PulseSocialOperation.h"

#include "analytics/transport/PAHttp.h"

PulseSocialOperation::PulseSocialOperation(std::string url, platform::Bytes body, Finish finish)
    : requestString(std::move(url)), postData(std::move(body)), finish_(std::move(finish)) {}

void PulseSocialOperation::main() {
    platform::HttpRequest request;
    request.url = requestString;
    request.idleTimeoutSeconds = 10;
    if (!postData.empty()) {
        request.method = "POST";
        // "data=" and the JSON text as it is: not form-encoded, so taken verbatim.
        request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        request.body = platform::HttpBody::bytes(postData);
    }
    PAHttp::Result result = PAHttp::send(request);
    if (result.response) statusCode = result.response->statusCode;
    if (result.error || !result.response) {
        finish_(*this, nullptr,
                result.error ? result.error : platform::HttpError{0, "no answer", false});
        return;
    }
    receivedData = std::move(result.body);
    finish_(*this, &receivedData, std::nullopt);
}
