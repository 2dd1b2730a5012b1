// Hands the host's web-view set-up to a web view: the settings of HSWebViewSettings,
// then the scripts every top-level page runs first, in this order: the names of the
// services config.xml maps (window.__hybridServices, which the page library's modules
// read), the console capture (HSConsoleCapture) and the shell's page library (hybrid.js),
// so an app needs no copy of its own; a page that still loads one keeps the instance that
// came first.
//
// Main thread only, before the first load.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/WebView.h"

class HSWebViewSettings;

class HSWebViewSetup {
  public:
    static void apply(const HSWebViewSettings& settings, platform::WebView& view);
    // The scripts above; a page library that cannot be read is logged and left out.
    static void installPageScripts(const HSWebViewSettings& settings, platform::WebView& view,
                                   const std::map<std::string, std::string>& services,
                                   const std::filesystem::path& pageLibrary);
};
