/*
 * Turns the web-view preferences of an HSSettings into one HSWebViewSettings value, using a fixed
 * default for each key that is absent. Booleans are read with preferenceBool, numbers with
 * preferenceNumber, the colour with preferenceColor, and the two pagination keys with the
 * paginationBreakingMode and paginationMode mappers. The four optional fields are each filled in
 * one direction only: inline playback on, user action not required, bounce off, or deceleration
 * "normal". In every other case they stay empty.
 */
#include "host/HSWebViewSettings.h"

#include "host/HSPreferences.h"
#include "host/HSSettings.h"

HSWebViewSettings HSWebViewSettings::fromPreferences(const HSSettings& preferences) {
    // The result is tested for truth and then dereferenced, so an absent key gives an empty result
    // rather than a default.
    auto setting = [&](const char* key) { return preferences.settingForKey(key); };
    // A present key is read with preferenceBool and an absent one gives the fallback. For example,
    // with no "ConsoleLog" key, captureConsole is true.
    auto flag = [&](const char* key, bool fallback) {
        const auto value = setting(key);
        return value ? preferenceBool(*value) : fallback;
    };

    HSWebViewSettings result;
    result.scalesPageToFit = flag("EnableViewportScale", false);
    if (flag("AllowInlineMediaPlayback", false)) result.allowInlineMediaPlayback = true;
    if (!flag("MediaPlaybackRequiresUserAction", true))
        result.mediaPlaybackRequiresUserAction = false;

    bool bounceOff = false;
    // "DisallowOverscroll" wins when both keys are present. "UIWebViewBounce" is inverted, so
    // UIWebViewBounce=false turns bouncing off.
    if (const auto disallow = setting("DisallowOverscroll")) {
        bounceOff = preferenceBool(*disallow);
    } else if (const auto bounce = setting("UIWebViewBounce")) {
        bounceOff = !preferenceBool(*bounce);
    }
    if (bounceOff) result.bounces = false;

    const auto deceleration = setting("UIWebViewDecelerationSpeed");
    // Only the exact string "fast" leaves the field empty; any other string, a non-string value or
    // a missing key sets "normal".
    const bool fast = deceleration && deceleration->is_string() && *deceleration == "fast";
    if (!fast) result.decelerationRate = "normal";

    result.keyboardDisplayRequiresUserAction = flag("KeyboardDisplayRequiresUserAction", true);
    result.suppressesIncrementalRendering = flag("SuppressesIncrementalRendering", false);
    const auto gap = setting("GapBetweenPages");
    result.gapBetweenPages = gap ? preferenceNumber(*gap) : 0.0;
    const auto length = setting("PageLength");
    result.pageLength = length ? preferenceNumber(*length) : 0.0;
    const auto breaking = setting("PaginationBreakingMode");
    // A missing key is mapped exactly as if "page" (or "unpaginated" below) had been written.
    result.paginationBreakingMode =
        ::paginationBreakingMode(breaking ? *breaking : platform::Json("page"));
    const auto mode = setting("PaginationMode");
    result.paginationMode = ::paginationMode(mode ? *mode : platform::Json("unpaginated"));

    result.inspectorEnabled = flag("InspectorEnabled", false);
    if (const auto background = setting("BackgroundColor")) {
        result.backgroundColor = preferenceColor(*background);
        // A value that preferenceColor rejects is kept as text so apply() can log it: a string
        // verbatim, any other JSON as its dump.
        if (!result.backgroundColor) {
            result.rejectedBackgroundColor =
                background->is_string() ? background->get<std::string>() : background->dump();
        }
    }

    result.captureConsole = flag("ConsoleLog", true);
    result.injectPageLibrary = flag("InjectPageLibrary", true);
    return result;
}
