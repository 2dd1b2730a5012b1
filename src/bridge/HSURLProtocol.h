// The request filter: registered with the URL loading system, it sees every request
// the web views make. It carries the request form of the page-to-shell bridge (a
// request to "/!hs_exec" with the headers "rc" and "cmds"), answers photo-library URLs
// ("assets-library://"), and answers requests the whitelist refuses with 401 and the
// rejection text so that they never reach the network.
//
// canInitWithRequest() and startLoading() run on the loading system's threads (or the
// main thread). The set of registered hosts is process-wide and guarded by a lock; work
// for a host's command queue is posted to the main thread without waiting and finds the
// host again there, so a host that unregistered meanwhile is left alone. Hosts register
// on the main thread and must unregister before they are destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/URLProtocol.h"

class HSCommandHost;

class HSURLProtocol : public platform::URLProtocol {
  public:
    // Adds the host to the registered set. The first call ever also registers the
    // filter with the loading system and takes a copy of that host's whitelist as the
    // filter's whitelist (logging a warning when it has none).
    static void registerViewController(HSCommandHost* host);
    static void unregisterViewController(HSCommandHost* host);

    // The number a host carries in its user agent ("... (<number>)") or in a "vc"
    // header so that the filter can tell its requests: the address of the complete
    // host object.
    static std::int64_t identityNumberOf(const HSCommandHost& host);

    // Takes photo-library URLs, every request to the bridge's path (running the batch or
    // poke it carries when it comes from a registered host and from a document that may
    // drive the bridge (HSBridgeAccess), and answering it either way, so that none
    // reaches a server), and requests of registered hosts that the whitelist refuses.
    bool canInitWithRequest(const platform::URLRequest& request) override;
    void startLoading(const platform::URLRequest& request, Respond respond) override;

    // An HTTP/1.1 answer with the single header "Content-Type" (default "text/plain")
    // and the body when there is one.
    static void sendResponseWithResponseCode(const Respond& respond, int statusCode,
                                             const std::optional<std::string>& data,
                                             const std::optional<std::string>& mimeType);

  private:
    static void runBridgeRequest(const platform::URLRequest& request, std::int64_t host);
};
