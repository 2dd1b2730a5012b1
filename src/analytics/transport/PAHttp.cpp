/*
 * Sends one HTTP request synchronously. It uses a replaceable sender kept in a mutex-guarded
 * process-wide slot, or, when none is set, the platform's shared client with a default idle
 * timeout and an answer size cap.
 */
#include "analytics/transport/PAHttp.h"

#include <mutex>

namespace {

struct SenderSlot {
    std::mutex mutex;
    PAHttp::Sender sender;
};

SenderSlot& slot() {
    // The slot is allocated once and never freed, so it stays usable during static destruction.
    static SenderSlot* s = new SenderSlot();
    return *s;
}

}  // namespace

PAHttp::Result PAHttp::send(const platform::HttpRequest& request) {
    Sender sender;
    {
        std::lock_guard lock(slot().mutex);
        // The sender is copied under the lock and called after it is released. A setSender call
        // during a long exchange therefore neither waits for it nor changes it.
        sender = slot().sender;
    }
    if (sender) return sender(request);
    platform::HttpRequest timed = request;
    // A timeout set by the caller is kept; only zero or a negative value gets the default.
    if (timed.idleTimeoutSeconds <= 0) timed.idleTimeoutSeconds = kIdleTimeoutSeconds;
    return platform::HttpClient::shared().sendSynchronous(std::move(timed), kMaxAnswerBytes);
}

PAHttp::Sender PAHttp::sender() {
    std::lock_guard lock(slot().mutex);
    return slot().sender;
}

void PAHttp::setSender(Sender sender) {
    std::lock_guard lock(slot().mutex);
    slot().sender = std::move(sender);
}

std::string PAHttp::endpoint(const std::string& baseURL, const std::string& path) {
    std::string url = baseURL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + path;
}
