// How the preferences of config.xml set up the page's web view, as one value: which web
// view settings get which value, the background colour, and whether the console capture
// and the page library go into every page. fromPreferences() is a pure function of the
// preferences; HSWebViewSetup hands the result to a web view.
//
// Any thread (a plain value).
#pragma once

#include <optional>
#include <string>

#include "platform/WebView.h"

class HSSettings;

class HSWebViewSettings {
  public:
    // Keys are case-insensitive; "true"/"false" and numbers are read as the platform
    // reads them out of text (HSPreferences).
    static HSWebViewSettings fromPreferences(const HSSettings& preferences);

    // The bridge's request form from a page loaded from files is a file: request; the
    // web view refuses those to file: pages unless they may read files, as the pages of
    // the platform we stand in for may.
    bool allowFileAccessFromFileURLs = true;
    bool scalesPageToFit = false;
    // Each of these four is applied only when present; absent leaves the web view's own.
    std::optional<bool> allowInlineMediaPlayback;
    std::optional<bool> mediaPlaybackRequiresUserAction;
    std::optional<bool> bounces;
    std::optional<std::string> decelerationRate;
    bool keyboardDisplayRequiresUserAction = true;
    bool suppressesIncrementalRendering = false;
    double gapBetweenPages = 0;
    double pageLength = 0;
    long paginationBreakingMode = 0;
    long paginationMode = 0;
    bool inspectorEnabled = false;
    // Without one the page's own background shows (white, or what its colour scheme asks
    // for). A "BackgroundColor" that is not a colour is kept as written, to be reported.
    std::optional<platform::Color> backgroundColor;
    std::optional<std::string> rejectedBackgroundColor;
    // "ConsoleLog" and "InjectPageLibrary": both on unless the preference says no.
    bool captureConsole = true;
    bool injectPageLibrary = true;
};
