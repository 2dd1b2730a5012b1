// Opening URLs in the other applications of the desktop: the application registered
// for a URL's scheme (a browser for "http", a mail program for "mailto", ...), through
// GIO. Main thread only.
#pragma once

#include <string>

namespace platform {

class ExternalApps {
  public:
    // True when an application is registered for the URL's scheme.
    static bool canOpenURL(const std::string& url);
    // Opens the URL in the application registered for its scheme; false when there is
    // none or it could not be started.
    static bool openURL(const std::string& url);
};

}  // namespace platform
