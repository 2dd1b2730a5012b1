// Request filters registered process-wide with the URL loading system: the web view
// asks them about each of its own loads (navigations, subresources, script requests)
// before the network sees it, and a filter that takes a request answers it itself.
//
// canInitWithRequest() and startLoading() run on a loader thread (the real web view may
// also call them on the main thread); respond() may be called from any thread, once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace platform {

struct URLResponse {
    int statusCode = 200;
    std::string mimeType = "text/plain";
    std::map<std::string, std::string> headers;
    std::string body;
};

class URLProtocol {
  public:
    using Respond = std::function<void(const URLResponse& response)>;

    virtual ~URLProtocol() = default;
    virtual bool canInitWithRequest(const URLRequest& request) = 0;
    virtual void startLoading(const URLRequest& request, Respond respond) = 0;
};

// The process-wide list of filters, asked in registration order (latest first, as the
// platform's URL loading system does).
class URLProtocolRegistry {
  public:
    static void registerProtocol(std::shared_ptr<URLProtocol> protocol);
    static void unregisterProtocol(const std::shared_ptr<URLProtocol>& protocol);
    // The first filter that takes the request, or null.
    static std::shared_ptr<URLProtocol> protocolForRequest(const URLRequest& request);
};

}  // namespace platform
