// The application-process end of the request filter: answers the web process's
// questions about each load by asking platform::URLProtocolRegistry, and serves the
// responses of filters that took a request through the "hs-filter:" scheme.
//
// One process-wide instance, created by the first web view. The questions arrive on one
// thread per web-process connection (the "loader threads" of URLProtocol: filters'
// canInitWithRequest() and startLoading() run there). Everything that touches WebKit
// (attach(), the scheme handler, finishing responses) runs on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/URLProtocol.h"

namespace platform {

class LoadFilterServer {
  public:
    static LoadFilterServer& shared();

    // Makes a web context's pages load through the filters: the web-process extension,
    // the socket it reaches us on, and the scheme our answers come back by. Call before
    // the context starts its first web process.
    void attach(WebKitWebContext* context);

    // The user agent of a page, given to the filters as the "User-Agent" header of each of
    // its requests in place of any the request carried (filters find their host by it);
    // a "vc" header the page set is not passed on either.
    void setPageUserAgent(std::uint64_t pageId, const std::string& userAgent);
    void forgetPage(std::uint64_t pageId);

    // Answers one question of the web process (JSON text in, JSON text out).
    std::string answer(const std::string& question);

    const std::string& socketPath() const { return socketPath_; }

  private:
    LoadFilterServer();
    void acceptLoop(int listenFd);
    static void serveConnection(int fd);
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    void deliver(std::uint64_t token, URLResponse response);  // main thread
    static void finish(WebKitURISchemeRequest* request, const URLResponse& response);

    struct Pending {
        std::optional<URLResponse> response;
        WebKitURISchemeRequest* request = nullptr;  // referenced while parked
    };

    std::string socketDir_;
    std::string socketPath_;
    std::mutex mutex_;  // guards userAgents_ and nextToken_
    std::map<std::uint64_t, std::string> userAgents_;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Pending> pending_;  // main thread only
};

}  // namespace platform
