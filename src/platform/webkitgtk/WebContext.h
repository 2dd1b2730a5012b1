// The web engine's contexts. shared() is the application's own: its web views share
// cookies, caches and web storage through it, with its cookie policy and cache model,
// and only it serves the application's schemes ("hsfile:") and request filters. An
// application may name the folder for the pages' website data (local storage,
// IndexedDB, ...) before the first web view exists; otherwise WebKit's default folders
// are used.
//
// browser() is the in-app browser's: an ephemeral context of its own (cookies, caches
// and storage in memory, for the life of the process, none of the application's), with
// none of the application's schemes or filters, so the sites it shows can neither read
// the application's files nor see its cookies or storage.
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
    static WebKitWebContext* browser();

    // Every cookie is accepted, third-party ones included.
    static void acceptAllCookies();
    // Memory and disk caches sized for the documents of one application.
    static void useDocumentCaches();
    // Drops what the caches hold, the browser's too (on memory pressure).
    static void clearCaches();
};

}  // namespace platform
