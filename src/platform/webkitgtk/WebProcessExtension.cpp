// Runs inside WebKit's web process: every request a page makes (documents, frames,
// subresources, script requests) is put to the application's request filters before it
// leaves the web process. This is the only place WebKitGTK lets an embedder see and
// stop subresource loads of http:, https: and file: URLs before the network process
// gets them, so the bridge's "/!hs_exec" requests and the whitelist live here.
//
// The filters live in the application process, so each request is one synchronous
// exchange over the Unix socket named in the initialisation data. A request the filters
// take is rewritten to the "hs-filter:" scheme, whose handler in the application
// process answers with the filter's response; the network never sees it. When the
// socket is missing or breaks, requests are cancelled rather than let through
// unfiltered. Everything here runs on the web process's main thread.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/webkitgtk/LoadFilterWire.h"

namespace {

int filterSocket = -1;

int connectTo(const char* path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loads that never reach the network and carry nothing a filter decides on.
bool passesUnasked(const char* uri) {
    static const char* const kPrefixes[] = {
        "data:", "blob:", "about:", "javascript:", "hs-filter:"};
    for (const char* prefix : kPrefixes) {
        if (g_ascii_strncasecmp(uri, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || passesUnasked(uri)) return FALSE;
    if (filterSocket < 0) return TRUE;

    nlohmann::json question;
    question["page"] = webkit_web_page_get_id(page);
    question["url"] = uri;
    const char* pageURI = webkit_web_page_get_uri(page);
    question["main"] = pageURI ? pageURI : "";
    const char* method = webkit_uri_request_get_http_method(request);
    question["method"] = method ? method : "GET";
    nlohmann::json headers = nlohmann::json::object();
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        const char* name = nullptr;
        const char* value = nullptr;
        soup_message_headers_iter_init(&it, h);
        while (soup_message_headers_iter_next(&it, &name, &value)) headers[name] = value;
    }
    question["headers"] = std::move(headers);

    using namespace platform::loadfilter;
    std::optional<std::string> answerText;
    if (writeFrame(filterSocket,
                   question.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
        answerText = readFrame(filterSocket);
    if (!answerText) {
        g_warning("hybridshell: request filter unreachable; refusing further loads");
        ::close(filterSocket);
        filterSocket = -1;
        return TRUE;
    }
    auto answer = nlohmann::json::parse(*answerText, nullptr, false);
    if (!answer.is_object() || !answer.value("take", false)) return FALSE;
    auto serve = answer.value("uri", std::string());
    if (serve.empty()) return TRUE;
    webkit_uri_request_set_uri(request, serve.c_str());
    return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
    auto* data = const_cast<GVariant*>(userData);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
        filterSocket = connectTo(g_variant_get_string(data, nullptr));
    }
    if (filterSocket < 0)
        g_warning("hybridshell: cannot reach the request filter; loads are refused");
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
