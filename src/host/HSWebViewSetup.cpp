/*
 * Hands an HSWebViewSettings to a platform::WebView and installs the page's user scripts. apply()
 * sets the plain settings unconditionally, sets the optional ones and the background only when
 * they hold a value, and logs a rejected background colour. installPageScripts() adds up to three
 * scripts in a fixed order: the service-name list, then the console capture when enabled, then the
 * page library file when enabled and readable.
 */
#include "host/HSWebViewSetup.h"

#include <fstream>
#include <iterator>

#include "host/HSConsoleCapture.h"
#include "host/HSWebViewSettings.h"
#include "platform/Json.h"
#include "platform/Log.h"

void HSWebViewSetup::apply(const HSWebViewSettings& settings, platform::WebView& view) {
    // Always applied, so file: pages can reach the bridge whatever the preferences say.
    view.applySetting("AllowFileAccessFromFileURLs", settings.allowFileAccessFromFileURLs);
    view.applySetting("ScalesPageToFit", settings.scalesPageToFit);
    if (settings.allowInlineMediaPlayback)
        view.applySetting("AllowInlineMediaPlayback", *settings.allowInlineMediaPlayback);
    if (settings.mediaPlaybackRequiresUserAction) {
        view.applySetting("MediaPlaybackRequiresUserAction",
                          *settings.mediaPlaybackRequiresUserAction);
    }
    if (settings.bounces) view.applySetting("Bounces", *settings.bounces);
    if (settings.decelerationRate)
        view.applySetting("DecelerationRate", *settings.decelerationRate);
    view.applySetting("KeyboardDisplayRequiresUserAction",
                      settings.keyboardDisplayRequiresUserAction);
    view.applySetting("SuppressesIncrementalRendering", settings.suppressesIncrementalRendering);
    view.applySetting("GapBetweenPages", settings.gapBetweenPages);
    view.applySetting("PageLength", settings.pageLength);
    view.applySetting("PaginationBreakingMode", settings.paginationBreakingMode);
    view.applySetting("PaginationMode", settings.paginationMode);
    view.applySetting("InspectorEnabled", settings.inspectorEnabled);
    // Both branches may be skipped; when the colour was rejected, nothing is set and only the log
    // line below is written.
    if (settings.backgroundColor) view.setBackgroundColor(*settings.backgroundColor);
    if (settings.rejectedBackgroundColor) {
        platform::logf(
            "BackgroundColor '%@' is not a colour (#rrggbb or #rrggbbaa); the page's own "
            "background stays.",
            *settings.rejectedBackgroundColor);
    }
}

void HSWebViewSetup::installPageScripts(const HSWebViewSettings& settings, platform::WebView& view,
                                        const std::map<std::string, std::string>& services,
                                        const std::filesystem::path& pageLibrary) {
    // The page library's modules call only the services the app maps (a service asked
    // for that is not mapped logs an error): they read the names here, before they run.
    platform::Json names = platform::Json::array();
    // Only the map's keys are published, never the class names. Because std::map iterates in key
    // order, the array is sorted: {"Camera": "HSCamera"} gives window.__hybridServices =
    // ["Camera"];.
    for (const auto& [service, className] : services) names.push_back(service);
    view.addUserScript("window.__hybridServices = " + names.dump() + ";");

    // The capture goes in after the names script and before the library, so it is already in place
    // when the library's code runs.
    if (settings.captureConsole) HSConsoleCapture::install(view);

    if (!settings.injectPageLibrary) return;
    // The whole file is read in binary mode. A path that cannot be opened leaves the stream failed
    // and the text empty.
    std::ifstream in(pageLibrary, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that stopped for any reason other than reaching the end discards the partial text, so
    // a half-read library is treated like a missing one.
    if (!in.good() && !in.eof()) source.clear();
    // An empty file and a missing or unreadable one both end here: a warning is logged and no
    // library script is added.
    if (source.empty()) {
        platform::logf("WARNING: page library not found at '%@'; pages must load their own.",
                       pageLibrary.string());
        return;
    }
    view.addUserScript(source);
}
