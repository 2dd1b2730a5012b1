/*
 * Keeps the process-wide table of scheme handlers, the observer told of new schemes and the
 * application pages' origin, all behind one mutex in a lazily made Registry. Scheme names are
 * lower-cased on the way in and on lookup, so "HSFile" and "hsfile" reach the same handler.
 * originOf() turns a page URL into the origin text that setAppPageURL() stores and isAppOrigin()
 * compares with a request's Origin header.
 */
#include "platform/URLSchemeHandler.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/URL.h"

namespace platform {
namespace {

// What WebKit puts in "Origin" for requests of pages loaded from files (pages of opaque
// origin, such as sandboxed frames, send "null").
constexpr const char* kFilePageOrigin = "file://";

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> handlers;
    std::function<void(const std::string&)> observer;
    std::string appOrigin = kFilePageOrigin;  // empty: no page of ours reads across origins
};

Registry& registry() {
    // Allocated once and never destroyed, so registrations and lookups made while the process
    // exits still find it.
    static Registry* r = new Registry();
    return *r;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// A linear scan comparing lower-cased names; when the page sent the same name in two spellings,
// the one first in the map's order wins.
const std::string* SchemeRequest::header(const std::string& name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers) {
        if (lowered(key) == wanted) return &value;
    }
    return nullptr;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void URLSchemeRegistry::registerScheme(const std::string& scheme,
                                       std::shared_ptr<URLSchemeHandler> handler) {
    if (scheme.empty() || !handler) return;
    const std::string name = lowered(scheme);
    std::function<void(const std::string&)> observer;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        const bool known = r.handlers.contains(name);
        r.handlers[name] = std::move(handler);
        // Only a new name is reported; replacing a handler says nothing. The observer is copied
        // here and called after the lock is released, so it may call back into the registry
        // without deadlocking on the mutex.
        if (!known) observer = r.observer;
    }
    if (observer) observer(name);
}

std::shared_ptr<URLSchemeHandler> URLSchemeRegistry::handlerFor(const std::string& scheme) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.handlers.find(lowered(scheme));
    return it == r.handlers.end() ? nullptr : it->second;
}

std::vector<std::string> URLSchemeRegistry::schemes() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& [name, handler] : r.handlers) names.push_back(name);
    return names;
}

void URLSchemeRegistry::setObserver(std::function<void(const std::string&)> observer) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.observer = std::move(observer);
}

void URLSchemeRegistry::setAppPageURL(const std::string& url) {
    // A URL with no origin (unparsable, or a scheme other than http, https or file) leaves an
    // empty origin, which isAppOrigin() matches against nothing.
    std::string origin = originOf(url).value_or("");
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.appOrigin = std::move(origin);
}

bool URLSchemeRegistry::isAppOrigin(const std::string& origin) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return !r.appOrigin.empty() && origin == r.appOrigin;
}

std::optional<std::string> URLSchemeRegistry::originOf(const std::string& text) {
    const auto url = URL::parse(text);
    if (!url) return std::nullopt;
    const std::string& scheme = url->scheme();
    if (scheme == "file") return std::string(kFilePageOrigin);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (!url->host() || url->host()->empty()) return std::nullopt;
    std::string host = lowered(*url->host());
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string origin = scheme + "://" + host;
    const int defaultPort = scheme == "http" ? 80 : 443;
    if (url->port() && *url->port() != defaultPort) origin += ":" + std::to_string(*url->port());
    return origin;
}

}  // namespace platform
