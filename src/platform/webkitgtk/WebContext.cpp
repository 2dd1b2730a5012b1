#include "platform/webkitgtk/WebContext.h"

#include <webkit2/webkit2.h>

#include "platform/MainLoop.h"

namespace platform {

void WebContext::acceptAllCookies() {
    assertMainThread();
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
}

void WebContext::useDocumentCaches() {
    assertMainThread();
    // WebKit sizes its caches itself; the document-browser model keeps a memory and a
    // disk cache for the pages of one application.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void WebContext::clearCaches() {
    assertMainThread();
    webkit_web_context_clear_cache(webkit_web_context_get_default());
}

}  // namespace platform
