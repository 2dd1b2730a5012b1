/*
 * Filters file: requests by their resolved path. canInitWithRequest answers true for a request the
 * guard claims, which means it refuses it. startLoading then answers each claimed request with a
 * 403. Answering false leaves the request to the normal loader or to another filter.
 */
#include "host/HSLocalFileGuard.h"

#include <algorithm>
#include <memory>

#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/URL.h"

namespace fs = std::filesystem;

using platform::isInside;
using platform::realPath;

// Empty roots are skipped. Each remaining root is resolved once, so every later comparison is
// between resolved paths.
HSLocalFileGuard::HSLocalFileGuard(std::vector<fs::path> roots) {
    for (const auto& root : roots) {
        if (!root.empty()) roots_.push_back(realPath(root));
    }
}

void HSLocalFileGuard::install() {
    // A function-local static runs its initializer only once, so repeated install calls register a
    // single guard. The registry holds that guard through its shared pointer.
    static const bool installed = [] {
        platform::URLProtocolRegistry::registerProtocol(
            std::make_shared<HSLocalFileGuard>(std::vector<fs::path>{
                platform::AppFolders::bundlePath(), platform::AppFolders::homePath()}));
        return true;
    }();
    (void)installed;
}

bool HSLocalFileGuard::isAllowedPath(const fs::path& path) const {
    // The requested path is resolved in the same way, so ".." segments and links are judged by
    // where they really lead. For example, ".../www/../../etc/x" lies outside both roots.
    const fs::path real = realPath(path);
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](const fs::path& root) { return isInside(real, root); });
}

bool HSLocalFileGuard::canInitWithRequest(const platform::URLRequest& request) {
    // Other schemes are not claimed and load normally.
    const auto scheme = platform::URL::peekScheme(request.url);
    if (!scheme || *scheme != "file") return false;
    const auto url = platform::URL::parse(request.url);
    if (!url) return true;  // a file: URL we cannot read is not loaded either
    const std::string path = url->path();
    // Only this exact path is left unclaimed, so that it reaches the bridge.
    if (path == "/!hs_exec") return false;
    // A path with an embedded NUL byte is refused outright and never resolved.
    if (path.find('\0') != std::string::npos) return true;
    if (isAllowedPath(path)) return false;
    platform::logf("ERROR local file access refused: url='%@'", request.url);
    return true;
}

void HSLocalFileGuard::startLoading(const platform::URLRequest& request, Respond respond) {
    platform::URLResponse response;
    response.statusCode = 403;
    // The refused URL is echoed in the body in escaped form.
    response.body = "Access to this local file is not allowed: " +
                    platform::URL::percentEscape(request.url, ":/?#&=");
    respond(response);
}
