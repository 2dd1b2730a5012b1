#include "platform/webkitgtk/LoadFilterServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/ExitCleanup.h"
#include "platform/InstallPaths.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/LoadFilterWire.h"

namespace platform {
namespace {

// Without the extension no sub-resource load of a page is filtered: say so.
std::string extensionDirectory() {
    const std::filesystem::path dir = InstallPaths::webExtensionDirectory();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::exists(dir / "libhswebextension.so", ec)) {
        logf(
            "WARNING: the web-process extension is not in '%@'; the whitelist cannot refuse "
            "a page's sub-resource loads (set HS_WEBKIT_EXTENSION_DIR to its folder).",
            dir.string());
    }
    return dir.string();
}

std::string socketDirectoryForCleanup;
std::string socketPathForCleanup;

void removeSocket() {
    if (!socketPathForCleanup.empty()) ::unlink(socketPathForCleanup.c_str());
    if (!socketDirectoryForCleanup.empty()) ::rmdir(socketDirectoryForCleanup.c_str());
}

constexpr const char* kSocketFolderPrefix = "hs-filter-";

// A socket folder of a shell that ended without cleaning up (killed, crashed): ours,
// and nobody listens on its socket any more. A folder without a socket counts only once
// it is old enough that no shell can still be about to bind one in it.
bool isStaleSocketFolder(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    const std::string socketPath = folder + "/socket";
    if (::access(socketPath.c_str(), F_OK) != 0) return info.st_mtime + 60 < std::time(nullptr);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
                         errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

void removeStaleSocketFolders(const std::string& tmp) {
    GDir* dir = g_dir_open(tmp.c_str(), 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
        if (std::strncmp(name, kSocketFolderPrefix, std::strlen(kSocketFolderPrefix)) != 0)
            continue;
        const std::string folder = tmp + "/" + name;
        if (!isStaleSocketFolder(folder)) continue;
        ::unlink((folder + "/socket").c_str());
        ::rmdir(folder.c_str());
    }
    g_dir_close(dir);
}

// Headers by which filters tell which page a request belongs to: the user agent, which
// carries its host's number, and "vc", which names a host directly.
bool isIdentityHeader(const std::string& name) {
    return g_ascii_strcasecmp(name.c_str(), "User-Agent") == 0 ||
           g_ascii_strcasecmp(name.c_str(), "vc") == 0;
}

// WebKit sends no custom headers with file: requests, so a page loaded from files
// repeats the bridge request's "rc" and "cmds" in the query; they become the headers
// the filters look for.
void restoreBridgeHeaders(URLRequest& request) {
    GUri* uri = g_uri_parse(request.url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!uri) return;
    const char* query = g_uri_get_query(uri);
    if (query && std::strcmp(g_uri_get_path(uri), "/!hs_exec") == 0) {
        if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
            for (const char* name : {"rc", "cmds"}) {
                auto* value = static_cast<const char*>(g_hash_table_lookup(params, name));
                if (value && !request.headers.count(name)) request.headers[name] = value;
            }
            g_hash_table_unref(params);
        }
    }
    g_uri_unref(uri);
}

}  // namespace

LoadFilterServer& LoadFilterServer::shared() {
    // Never destroyed: its connection threads live as long as the web processes.
    static LoadFilterServer* server = new LoadFilterServer();
    return *server;
}

LoadFilterServer::LoadFilterServer() {
    removeStaleSocketFolders(g_get_tmp_dir());
    std::string templ = std::string(g_get_tmp_dir()) + "/" + kSocketFolderPrefix + "XXXXXX";
    if (!::mkdtemp(templ.data())) fatal("Cannot create the request filter's socket folder");
    socketDir_ = templ;
    socketPath_ = socketDir_ + "/socket";

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath_.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        fatal("Cannot open the request filter's socket");
    }
    socketDirectoryForCleanup = socketDir_;
    socketPathForCleanup = socketPath_;
    addExitCleanup(removeSocket);
    std::thread([this, fd] { acceptLoop(fd); }).detach();
}

void LoadFilterServer::attach(WebKitWebContext* context) {
    assertMainThread();
    webkit_web_context_set_web_extensions_directory(context, extensionDirectory().c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(socketPath_.c_str()));
    webkit_web_context_add_path_to_sandbox(context, socketDir_.c_str(), FALSE);
    webkit_web_context_register_uri_scheme(context, loadfilter::kResponseScheme, onSchemeRequest,
                                           this, nullptr);
    // Without both marks WebKit 2.46 and later ignore a custom scheme for page loads.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, loadfilter::kResponseScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                loadfilter::kResponseScheme);
}

void LoadFilterServer::setPageUserAgent(std::uint64_t pageId, const std::string& userAgent) {
    std::lock_guard lock(mutex_);
    userAgents_[pageId] = userAgent;
}

void LoadFilterServer::forgetPage(std::uint64_t pageId) {
    std::lock_guard lock(mutex_);
    userAgents_.erase(pageId);
}

void LoadFilterServer::acceptLoop(int listenFd) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            log("Request filter: accept failed; no further web processes are served");
            return;
        }
        std::thread([fd] { serveConnection(fd); }).detach();
    }
}

void LoadFilterServer::serveConnection(int fd) {
    while (auto question = loadfilter::readFrame(fd)) {
        if (!loadfilter::writeFrame(fd, shared().answer(*question))) break;
    }
    ::close(fd);
}

std::string LoadFilterServer::answer(const std::string& questionText) {
    static const std::string kPass = R"({"take":false})";
    Json question = Json::parse(questionText, nullptr, false);
    if (!question.is_object() || !question["url"].is_string()) return kPass;

    URLRequest request;
    request.url = question["url"].get<std::string>();
    request.mainDocumentURL = question.value("main", std::string());
    request.method = question.value("method", std::string("GET"));
    const Json& headers = question["headers"];
    if (headers.is_object()) {
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // A page sets whatever headers it likes; the identity of the page a request
            // comes from is the web process's page id, given to the filters as that
            // page's user agent below, never a header of the page's own choosing.
            if (isIdentityHeader(it.key())) continue;
            if (it.value().is_string()) request.headers[it.key()] = it.value().get<std::string>();
        }
    }
    restoreBridgeHeaders(request);
    {
        std::lock_guard lock(mutex_);
        auto ua = userAgents_.find(question.value("page", std::uint64_t{0}));
        if (ua != userAgents_.end()) request.headers["User-Agent"] = ua->second;
    }

    auto protocol = URLProtocolRegistry::protocolForRequest(request);
    if (!protocol) return kPass;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(mutex_);
        token = nextToken_++;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    protocol->startLoading(request, [this, token, answered](const URLResponse& response) {
        if (answered->exchange(true)) return;
        MainLoop::post([this, token, response] { deliver(token, response); });
    });
    Json reply = {{"take", true}, {"uri", loadfilter::kResponsePrefix + std::to_string(token)}};
    return reply.dump();
}

void LoadFilterServer::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LoadFilterServer*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string text = uri ? uri : "";
    std::string prefix = loadfilter::kResponsePrefix;
    std::uint64_t token = 0;
    if (text.rfind(prefix, 0) == 0)
        token = std::strtoull(text.c_str() + prefix.size(), nullptr, 10);
    if (token == 0) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such response");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    Pending& slot = self->pending_[token];
    if (slot.response) {
        finish(request, *slot.response);
        self->pending_.erase(token);
        return;
    }
    slot.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
}

void LoadFilterServer::deliver(std::uint64_t token, URLResponse response) {
    Pending& slot = pending_[token];
    if (!slot.request) {
        slot.response = std::move(response);
        return;
    }
    finish(slot.request, response);
    g_object_unref(slot.request);
    pending_.erase(token);
}

void LoadFilterServer::finish(WebKitURISchemeRequest* request, const URLResponse& response) {
    auto size = static_cast<gssize>(response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_memdup2(response.body.data(), response.body.size()), size, g_free);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.statusCode), nullptr);
    webkit_uri_scheme_response_set_content_type(
        reply, response.mimeType.empty() ? "text/plain" : response.mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // The page asked for its own origin's URL; our answer must not be refused as a
    // cross-origin reply nor stored.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

}  // namespace platform
