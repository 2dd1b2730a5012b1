// Serves the custom URL schemes of platform::URLSchemeRegistry ("hsfile:") in a WebKit
// web context: each is registered secure and CORS-enabled (WebKit 2.46 and later ignore
// a custom scheme for page loads without both), so pages loaded over file: and http(s):
// may use it in <img>, <video>, CSS, fetch and XHR. Which pages may read an answer
// across origins (fetch, XHR) is the handler's to say, with the CORS headers it gives;
// the answer's type goes out as its "Content-Type" header too. Only the application's
// own context gets the schemes, never the in-app browser's.
//
// A request is handed to its scheme's handler on the global queue; the answer comes
// back on the main thread, and a file body is read by WebKit through a stream over the
// open file, a piece at a time. Main thread only; schemes registered after attach()
// join as they come.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

class CustomSchemes {
  public:
    static void attach(WebKitWebContext* context);
};

}  // namespace platform
