/*
 * Intercepts web view requests and answers three kinds locally: bridge calls, photo-library URLs
 * and whitelist refusals. Registered hosts live in one lock-guarded table, keyed by each host's
 * object address, which pages send back in a "vc" header or at the end of the user agent.
 * canInitWithRequest() picks the requests to take and posts bridge batches to the main loop.
 * startLoading() writes the answer: 200 for bridge calls, the asset or 401/404 for photos, and 401
 * with rejection text otherwise.
 */
#include "bridge/HSURLProtocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include "bridge/HSBridge.h"
#include "bridge/HSBridgeAccess.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSWhitelist.h"
#include "platform/ContentType.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PhotoLibrary.h"
#include "platform/Text.h"
#include "platform/URL.h"

namespace {

constexpr std::string_view kBridgePath = "/!hs_exec";
constexpr std::string_view kAssetsLibraryPrefix = "assets-library://";

struct FilterState {
    std::mutex mutex;
    bool registered = false;
    std::map<std::int64_t, HSCommandHost*> hosts;
    // A copy, so the filter's whitelist outlives the host it came from.
    std::shared_ptr<const HSWhitelist> whitelist;
};

FilterState& state() {
    // Allocated once and never deleted, so the state stays usable while statics are destroyed at
    // exit.
    static FilterState* s = new FilterState();
    return *s;
}

bool isRegistered(std::int64_t identity) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.hosts.contains(identity);
}

// Main thread only: hosts unregister there too, so the host found is alive for the
// rest of the task.
HSBridge* bridgeOfRegisteredHost(std::int64_t identity) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.hosts.find(identity);
    // The lookup runs under the same lock that unregisterViewController() takes, so a lookup and
    // an erase never interleave.
    return found == s.hosts.end() ? nullptr : found->second->bridge();
}

std::shared_ptr<const HSWhitelist> filterWhitelist() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.whitelist;
}

// HTTP header names compare without regard to letter case.
std::optional<std::string> header(const platform::URLRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (platform::asciiEqualIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The identity number from the "vc" header, or from the user agent's last "(...)".
std::optional<std::int64_t> requestingHost(const platform::URLRequest& request) {
    // Without either header the text stays empty, and the parse below fails.
    std::string text;
    if (auto vc = header(request, "vc")) {
        text = std::move(*vc);
    } else if (auto agent = header(request, "User-Agent")) {
        const auto open = agent->rfind('(');
        if (open == std::string::npos) return std::nullopt;
        // For a user agent ending in "App (140234)", text is "140234)", which parses to 140234
        // because from_chars stops at the closing parenthesis.
        text = agent->substr(open + 1);
    }
    std::int64_t identity = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), identity);
    // The leading-digit check rejects a sign, which from_chars would otherwise accept, so a
    // negative number never names a host.
    if (error != std::errc() || text.empty() ||
        !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    return identity;
}

// The integer a counter header reads as: leading blanks, a sign and digits; 0 otherwise.
std::int64_t integerValue(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    // from_chars accepts neither blanks nor '+', so they are skipped here; " +42" reads as 42,
    // "-7" as -7, and "abc" leaves the value at 0.
    if (start < text.size() && text[start] == '+') ++start;
    std::int64_t value = 0;
    std::from_chars(text.data() + start, text.data() + text.size(), value);
    return value;
}

bool isBridgeRequest(const std::optional<platform::URL>& url) {
    return url && url->path() == kBridgePath;
}

// The rejection text goes out as ASCII: bytes beyond it are escaped.
std::string asciiOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            // Each byte is escaped on its own, so a two-byte character becomes two escapes.
            out += platform::URL::percentEscape(std::string_view(&c, 1));
        }
    }
    return out;
}

}  // namespace

void HSURLProtocol::registerViewController(HSCommandHost* host) {
    if (!host) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.registered) {
        s.registered = true;
        // This runs only on the first registration, so later hosts' whitelists are never copied
        // into the filter.
        platform::URLProtocolRegistry::registerProtocol(std::make_shared<HSURLProtocol>());
        if (const HSWhitelist* whitelist = host->whitelist()) {
            s.whitelist = std::make_shared<const HSWhitelist>(*whitelist);
        } else {
            platform::log("WARNING: NO whitelist has been set in HSURLProtocol.");
        }
    }
    // Registering the same host again only rewrites its entry.
    s.hosts[identityNumberOf(*host)] = host;
}

void HSURLProtocol::unregisterViewController(HSCommandHost* host) {
    if (!host) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.hosts.erase(identityNumberOf(*host));
}

std::int64_t HSURLProtocol::identityNumberOf(const HSCommandHost& host) {
    // A dynamic_cast to const void* gives the address of the most derived object, so every base of
    // the same host yields the same number.
    return static_cast<std::int64_t>(
        reinterpret_cast<std::intptr_t>(dynamic_cast<const void*>(&host)));
}

bool HSURLProtocol::canInitWithRequest(const platform::URLRequest& request) {
    const auto identity = requestingHost(request);
    // Photo-library URLs are taken from anyone, whether or not the host is registered.
    if (request.url.starts_with(kAssetsLibraryPrefix)) return true;

    const auto url = platform::URL::parse(request.url);
    // A bridge request is answered here, whoever sent it and whatever it carries: it is
    // addressed to the shell, and letting it go on would reach whatever server the URL
    // names, past the whitelist.
    if (isBridgeRequest(url)) {
        if (identity && isRegistered(*identity)) runBridgeRequest(request, *identity);
        return true;
    }
    // Other requests are judged only for registered hosts, and only once a filter whitelist
    // exists.
    if (!identity || !isRegistered(*identity)) return false;

    const auto whitelist = filterWhitelist();
    if (!whitelist) return false;
    // An unparsable URL still gets a scheme from peekScheme, or an empty one; a scheme that is not
    // permitted at all leaves the request to the loading system.
    const std::string scheme =
        url ? url->scheme() : platform::URL::peekScheme(request.url).value_or("");
    // Taken exactly when refused, so that the refusal is answered here.
    return whitelist->schemeIsAllowed(scheme) && !whitelist->URLIsAllowed(request.url);
}

void HSURLProtocol::runBridgeRequest(const platform::URLRequest& request, std::int64_t host) {
    const auto rc = header(request, "rc");
    // Without rc there is no request id to answer, so the request is dropped after a log line,
    // though canInitWithRequest() has still taken it.
    if (!rc) {
        platform::log("!bridge request missing rc header");
        return;
    }
    const auto cmds = header(request, "cmds");
    // A non-empty cmds header is a carried batch, judged on the request URL alone; otherwise the
    // request is a poke, judged together with the main document's URL.
    const bool allowed = cmds && !cmds->empty()
                             ? HSBridgeAccess::allowsCarriedBatch(request.url)
                             : HSBridgeAccess::allowsPoke(request.url, request.mainDocumentURL);
    if (!allowed) {
        HSBridgeAccess::logRefusal(request.url);
        return;
    }
    // Posted without waiting. The lambda holds the host number, request id and batch by value,
    // finds the bridge again on the main thread, and does nothing if the host unregistered
    // meanwhile.
    platform::MainLoop::post([host, requestId = integerValue(*rc), batch = cmds] {
        if (HSBridge* bridge = bridgeOfRegisteredHost(host)) {
            bridge->handleExecRequest(requestId, batch);
        }
    });
}

void HSURLProtocol::startLoading(const platform::URLRequest& request, Respond respond) {
    if (isBridgeRequest(platform::URL::parse(request.url))) {
        // Bridge calls get an empty 200 whether or not their batch ran.
        sendResponseWithResponseCode(respond, 200, std::nullopt, std::nullopt);
    } else if (request.url.starts_with(kAssetsLibraryPrefix)) {
        const auto lookup = platform::PhotoLibrary::assetForURL(request.url);
        // Denied photo access answers 401 before any read; an unknown asset or a failed read
        // answers 404.
        if (lookup.status == platform::PhotoLibrary::Status::AccessDenied) {
            sendResponseWithResponseCode(respond, 401, std::nullopt, std::nullopt);
            return;
        }
        const auto bytes =
            lookup.asset ? platform::PhotoLibrary::readAsset(*lookup.asset) : std::nullopt;
        if (!bytes) {
            sendResponseWithResponseCode(respond, 404, std::nullopt, std::nullopt);
            return;
        }
        const auto mime = platform::ContentType::preferredMimeType(lookup.asset->typeIdentifier);
        sendResponseWithResponseCode(respond, 200, std::string(bytes->begin(), bytes->end()), mime);
    } else {
        const auto whitelist = filterWhitelist();
        const std::string text = whitelist ? whitelist->errorStringForURL(request.url)
                                           : HSWhitelist({}).errorStringForURL(request.url);
        sendResponseWithResponseCode(respond, 401, asciiOnly(text), "text/plain");
    }
}

void HSURLProtocol::sendResponseWithResponseCode(const Respond& respond, int statusCode,
                                                 const std::optional<std::string>& data,
                                                 const std::optional<std::string>& mimeType) {
    // A null callback makes this a no-op.
    if (!respond) return;
    platform::URLResponse response;
    response.statusCode = statusCode;
    response.mimeType = mimeType.value_or("text/plain");
    // The Content-Type header always equals the MIME type, which defaults to text/plain.
    response.headers["Content-Type"] = response.mimeType;
    if (data) response.body = *data;
    respond(response);
}
