#include "platform/URLSchemeHandler.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> handlers;
    std::function<void(const std::string&)> observer;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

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

}  // namespace platform
