// The analytics library's way to the network: one synchronous HTTP exchange on the
// calling thread, through the platform's HTTP client. Uploads and configuration checks
// call it from the library's operation queues, never from the main thread.
//
// Class operations; any thread. Tests put a scripted sender in the client's place.
#pragma once

#include <functional>
#include <string>

#include "platform/http/HttpClient.h"

class PAHttp {
  public:
    using Result = platform::HttpClient::SyncResult;
    using Sender = std::function<Result(const platform::HttpRequest&)>;

    // No byte moving for this long ends an exchange as a transport error, so a host that
    // never answers cannot hold the upload queue.
    static constexpr double kIdleTimeoutSeconds = 30;
    // The services answer with small records; a longer answer fails the exchange.
    static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

    static Result send(const platform::HttpRequest& request);
    // An empty sender restores the platform's client.
    static void setSender(Sender sender);
    // The sender set; empty for the platform's client.
    static Sender sender();

    // The base URL (without trailing slashes) followed by the path.
    static std::string endpoint(const std::string& baseURL, const std::string& path);
};
