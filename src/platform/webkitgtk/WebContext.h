// The web engine's one context for every web view of the process: the host's and the
// in-app browser's share cookies, caches and web storage through it, with its cookie
// policy and cache model. An application may name the folder for the pages' website data
// (local storage, IndexedDB, ...) before the first web view exists; otherwise WebKit's
// default folders are used.
//
// Main thread only.
#pragma once

#include <filesystem>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class WebContext {
  public:
    // Local storage goes directly into folder ("file__0.localstorage" for pages from
    // files), IndexedDB into folder/"file__0", the rest into folder/"WebKit". No effect
    // once the context exists.
    static void setWebsiteDataDirectory(const std::filesystem::path& folder);
    static WebKitWebContext* shared();

    // Every cookie is accepted, third-party ones included.
    static void acceptAllCookies();
    // Memory and disk caches sized for the documents of one application.
    static void useDocumentCaches();
    // Drops what the caches hold (on memory pressure).
    static void clearCaches();
};

}  // namespace platform
