/*
 * Binds one C++ function to the page without the bridge. A user script gives the page a
 * Promise-returning function that posts its call as JSON text; onMessage hands the text to handle,
 * which runs the function and evaluates a resolve call back in the page. The constructor and
 * destructor add and remove the handler and the signal as a pair.
 */
#include "ReferenceBinding.h"

#include <webkit2/webkit2.h>

namespace {

// Must match the detail in the "script-message-received::__refBinding" signal and the page's
// window.__refBinding.
constexpr const char* kHandler = "__refBinding";

// The page's half: one pending Promise per call, settled by resolve().
std::string pageScript(const std::string& name) {
    // The "||" keeps an existing window.__refBinding, so several bound names share one pending
    // table and one id counter. Ids start at 1. name is spliced into the script as it stands.
    return "(function () {\n"
           "  var binding = window.__refBinding = window.__refBinding || {next: 0, pending: {}};\n"
           "  binding.resolve = function (id, status, result) {\n"
           "    var p = binding.pending[id];\n"
           "    delete binding.pending[id];\n"
           "    if (status === 0) p.resolve(result); else p.reject(result);\n"
           "  };\n"
           "  window['" +
           name +
           "'] = function () {\n"
           "    var id = ++binding.next;\n"
           "    var params = Array.prototype.slice.call(arguments);\n"
           "    var promise = new Promise(function (resolve, reject) {\n"
           "      binding.pending[id] = {resolve: resolve, reject: reject};\n"
           "    });\n"
           "    window.webkit.messageHandlers." +
           kHandler + ".postMessage(JSON.stringify({id: id, method: '" + name +
           "', params: params}));\n"
           "    return promise;\n"
           "  };\n"
           "})();";
}

}  // namespace

ReferenceBinding::ReferenceBinding(WebKitWebView* view, std::string name, Function function)
    : view_(view), name_(std::move(name)), function_(std::move(function)) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    WebKitUserScript* script =
        webkit_user_script_new(pageScript(name_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference, so this one is dropped at once.
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard.
    signal_ = g_signal_connect(content, "script-message-received::__refBinding",
                               G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, kHandler);
}

ReferenceBinding::~ReferenceBinding() {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // Disconnects before unregistering, the reverse of the constructor.
    g_signal_handler_disconnect(content, signal_);
    webkit_user_content_manager_unregister_script_message_handler(content, kHandler);
}

void ReferenceBinding::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 void* self) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    // A null string becomes "", which fails to parse and is ignored.
    static_cast<ReferenceBinding*>(self)->handle(text ? text : "");
    g_free(text);
}

void ReferenceBinding::handle(const std::string& text) {
    // The parse does not throw: bad text yields a discarded value that fails is_object. Ignored
    // calls, including those for another method, leave the page's Promise pending.
    const nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
    if (!call.is_object() || !call.contains("id") || call.value("method", "") != name_) return;
    int status = 0;
    std::string result;
    try {
        // A missing "params" becomes an empty array. Anything the function throws becomes status 1
        // with the message as a JSON string, which rejects the Promise.
        result = function_(call.value("params", nlohmann::json::array())).dump();
    } catch (const std::exception& e) {
        status = 1;
        result = nlohmann::json(e.what()).dump();
    }
    // The id is echoed as its own JSON text. Example: id 7 and result "ping" give
    // window.__refBinding.resolve(7,0,"ping").
    const std::string script = "window.__refBinding.resolve(" + call["id"].dump() + "," +
                               std::to_string(status) + "," + result + ")";
    // Fire and forget: no callback, so errors in the evaluated script are not seen here.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}
