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
// unfiltered.
//
// It also gives every frame its own "postMessage" for the handlers of FrameMessageWire.h,
// so that the application learns which frame a message came from (WebKit's own script
// message handlers do not say). Everything here runs on the web process's main thread.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/webkitgtk/FrameMessageWire.h"
#include "platform/webkitgtk/LoadFilterWire.h"

namespace {

int filterSocket = -1;
WebKitWebExtension* theExtension = nullptr;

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

// ---- frame-aware message handlers ------------------------------------------------------

// What one frame's postMessage knows about where it was made: fixed when the frame's
// document first runs script, so a function handed to another document still speaks
// for the frame and document it came from.
struct Relay {
    std::string handler;
    guint64 pageId = 0;
    std::string frameURL;
    bool mainFrame = false;
};

// Puts the frame's functions where page script looks for message handlers, unless the
// view registered a handler of that name in the page's world itself (WebKit's own wins).
constexpr const char* kInstaller = R"JS((function (name, post) {
    try {
        var ns = window.webkit;
        if (!ns || typeof ns !== 'object') {
            ns = {};
            Object.defineProperty(window, 'webkit', { value: ns, configurable: true });
        }
        var handlers = ns.messageHandlers;
        if (!handlers || typeof handlers !== 'object') {
            handlers = {};
            Object.defineProperty(ns, 'messageHandlers', { value: handlers });
        }
        if (name in handlers) return;
        Object.defineProperty(handlers, name, {
            value: Object.freeze({ postMessage: post }), enumerable: true
        });
    } catch (e) {
    }
}))JS";

std::string textOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return "";
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string out = text ? text : "";
    g_free(text);
    if (JSCContext* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
    return out;
}

void onRelayedPost(JSCValue* body, gpointer data) {
    const auto* relay = static_cast<const Relay*>(data);
    WebKitWebPage* page =
        theExtension ? webkit_web_extension_get_page(theExtension, relay->pageId) : nullptr;
    if (!page) return;
    const std::string text = textOf(body);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
    const char* url =
        g_utf8_validate(relay->frameURL.c_str(), -1, nullptr) ? relay->frameURL.c_str() : "";
    GVariant* parameters = g_variant_new("(s@aysb)", relay->handler.c_str(), bytes, url,
                                         static_cast<gboolean>(relay->mainFrame));
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(platform::framemessage::kMessageName, parameters), nullptr,
        nullptr, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    JSCValue* installer = jsc_context_evaluate(context, kInstaller, -1);
    if (!installer || !jsc_value_is_function(installer)) {
        if (installer) g_object_unref(installer);
        jsc_context_clear_exception(context);
        g_object_unref(context);
        return;
    }
    for (const char* name : platform::framemessage::kRelayedHandlers) {
        const char* uri = webkit_frame_get_uri(frame);
        auto* relay = new Relay{name, webkit_web_page_get_id(page), uri ? uri : "",
                                static_cast<bool>(webkit_frame_is_main_frame(frame))};
        JSCValue* post = jsc_value_new_function(
            context, "postMessage", G_CALLBACK(onRelayedPost), relay,
            [](gpointer data) { delete static_cast<Relay*>(data); }, G_TYPE_NONE, 1,
            JSC_TYPE_VALUE);
        JSCValue* done = jsc_value_function_call(installer, G_TYPE_STRING, name, JSC_TYPE_VALUE,
                                                 post, G_TYPE_NONE);
        if (done) g_object_unref(done);
        g_object_unref(post);
    }
    g_object_unref(installer);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
    theExtension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(onWindowObjectCleared), nullptr);
    auto* data = const_cast<GVariant*>(userData);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
        filterSocket = connectTo(g_variant_get_string(data, nullptr));
    }
    if (filterSocket < 0)
        g_warning("hybridshell: cannot reach the request filter; loads are refused");
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
