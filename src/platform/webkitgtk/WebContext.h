// The web engine's one context for every web view of the process: the host's and the
// in-app browser's share cookies, caches and web storage through it. An application may
// name the folder for the pages' website data (local storage, IndexedDB, ...) before
// the first web view exists; otherwise WebKit's default folders are used.
//
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace platform {

class WebContext {
  public:
    // Local storage goes directly into folder ("file__0.localstorage" for pages from
    // files), IndexedDB into folder/"file__0", the rest into folder/"WebKit". No effect
    // once the context exists.
    static void setWebsiteDataDirectory(const std::filesystem::path& folder);
    static WebKitWebContext* shared();
};

}  // namespace platform
