// The log plugin: writes the page's lines to the system log, "LEVEL: message", or the
// message alone for the level "LOG".
//
// Service class "HSLogger". Main thread. It never answers.
#pragma once

#include "bridge/HSPlugin.h"

class HSLogger : public HSPlugin {
  public:
    explicit HSLogger(platform::WebView* webView);

    static void registerClass();

    // [0] level text, [1] message.
    void logLevel(const HSInvokedUrlCommand& command);
};
