/*
 * Decides whether a bridge signal may run calls, judged by the frame that posted it or by the URL
 * it arrived by. A script message passes for the main frame, or for a file: URL whose real path
 * lies below the web folder canonicalized at construction. A carried batch passes for any file:
 * URL of this machine. A poke passes when originOf gives the same string for the poke and the
 * top-level page.
 */
#include "bridge/HSBridgeAccess.h"

#include <optional>

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/URL.h"

namespace fs = std::filesystem;

namespace {

// The local path of a file: URL on this machine, nothing for any other URL.
std::optional<fs::path> localPath(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed || parsed->scheme() != "file") return std::nullopt;
    const auto& host = parsed->host();
    if (host && !host->empty() && *host != "localhost") return std::nullopt;
    const std::string path = parsed->path();
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return fs::path(path);
}

}  // namespace

// Canonicalized once so isAppFile compares resolved paths; an empty path stays empty and makes
// isAppFile always return false.
HSBridgeAccess::HSBridgeAccess(fs::path webFolder)
    : webFolder_(webFolder.empty() ? fs::path() : platform::realPath(webFolder)) {}

bool HSBridgeAccess::allowsFrame(const platform::MessageSource& source) const {
    return source.isMainFrame || isAppFile(source.frameURL);
}

bool HSBridgeAccess::isAppFile(const std::string& url) const {
    if (webFolder_.empty()) return false;
    const auto path = localPath(url);
    if (!path) return false;
    const fs::path real = platform::realPath(*path);
    // The folder itself is excluded: with folder /app/www, /app/www/a.html passes but /app/www
    // does not.
    return real != webFolder_ && platform::isInside(real, webFolder_);
}

bool HSBridgeAccess::allowsCarriedBatch(const std::string& url) {
    return localPath(url).has_value();
}

bool HSBridgeAccess::allowsPoke(const std::string& url, const std::string& mainDocumentURL) {
    return mainDocumentURL.empty() || originOf(url) == originOf(mainDocumentURL);
}

std::string HSBridgeAccess::originOf(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed) return "null";
    const std::string& scheme = parsed->scheme();
    if (scheme == "file") return "file://";
    if (scheme == "about") return url.substr(0, url.find_first_of("?#"));
    const auto& host = parsed->host();
    if (!host || host->empty()) return scheme + ":";
    const std::string name = platform::asciiLowercase(*host);
    std::string origin = scheme + "://";
    origin += name.find(':') == std::string::npos ? name : "[" + name + "]";
    // A scheme's own port is no port: "https://a:443" is "https://a".
    const auto port = parsed->port();
    const bool defaultPort = port && ((*port == 80 && (scheme == "http" || scheme == "ws")) ||
                                      (*port == 443 && (scheme == "https" || scheme == "wss")));
    if (port && !defaultPort) origin += ":" + std::to_string(*port);
    return origin;
}

void HSBridgeAccess::logRefusal(const std::string& url) {
    platform::logf("ERROR: Bridge calls from a frame of origin '%@' refused; nothing was run.",
                   originOf(url));
}
