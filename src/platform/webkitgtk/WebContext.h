// The web engine's process-wide state that every web view of the application shares:
// its cookie policy and its caches. Main thread only.
#pragma once

namespace platform {

class WebContext {
  public:
    // Every cookie is accepted, third-party ones included.
    static void acceptAllCookies();
    // Memory and disk caches sized for the documents of one application.
    static void useDocumentCaches();
    // Drops what the caches hold (on memory pressure).
    static void clearCaches();
};

}  // namespace platform
