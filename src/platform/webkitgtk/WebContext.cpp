/*
 * Holds two WebKit contexts in function-local statics, each created on first request and kept for
 * the rest of the process. shared() builds the application's context either as WebKit's default
 * or, when a folder was recorded beforehand, on a new website data manager rooted there. The
 * browser's context is ephemeral and uses the web-browser cache model. The cookie, cache-model and
 * cache-clearing calls all go through shared(), so any of them creates that context if it does not
 * yet exist.
 */
#include "platform/webkitgtk/WebContext.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/MainLoop.h"

namespace platform {

namespace {

std::optional<std::filesystem::path>& dataDirectory() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

WebKitWebContext*& context() {
    static WebKitWebContext* shared = nullptr;
    return shared;
}

WebKitWebContext*& browserContext() {
    static WebKitWebContext* browser = nullptr;
    return browser;
}

}  // namespace

void WebContext::setWebsiteDataDirectory(const std::filesystem::path& folder) {
    // Once shared() has built the context, a folder would be ignored, so it is not recorded at
    // all.
    if (!context()) dataDirectory() = folder;
}

WebKitWebContext* WebContext::shared() {
    WebKitWebContext*& shared = context();
    if (shared) return shared;
    if (!dataDirectory()) {
        // The default context belongs to WebKit, so it is returned without taking a reference.
        shared = webkit_web_context_get_default();
        return shared;
    }
    const std::filesystem::path& folder = *dataDirectory();
    const std::string base = (folder / "WebKit").string();
    const std::string cache = (folder / "WebKit" / "Cache").string();
    const std::string local = folder.string();
    const std::string indexed = (folder / "file__0").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
        "local-storage-directory", local.c_str(), "indexeddb-directory", indexed.c_str(), nullptr);
    shared = webkit_web_context_new_with_website_data_manager(manager);
    // The new context keeps its own reference to the manager, so this one is released.
    g_object_unref(manager);
    return shared;
}

WebKitWebContext* WebContext::browser() {
    assertMainThread();
    WebKitWebContext*& context = browserContext();
    if (!context) {
        context = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    }
    return context;
}

void WebContext::acceptAllCookies() {
    assertMainThread();
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(shared()),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
}

void WebContext::useDocumentCaches() {
    assertMainThread();
    // WebKit sizes its caches itself; the document-browser model keeps a memory and a
    // disk cache for the pages of one application.
    webkit_web_context_set_cache_model(shared(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void WebContext::clearCaches() {
    assertMainThread();
    webkit_web_context_clear_cache(shared());
    // The browser's context is cleared only if browser() has already created it; clearing never
    // creates it.
    if (browserContext()) webkit_web_context_clear_cache(browserContext());
}

}  // namespace platform
