/*
 * Implements the page's Toast plugin. The constructor maps "show" and "hide" to methods. show
 * reads and checks the options, draws the notice with a ToastView on the host screen's overlay
 * layer and answers the callback. hide goes through ToastView's process-wide notice state.
 */
#include "plugins/toast/Toast.h"

#include <cmath>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/HostScreen.h"
#include "platform/Log.h"
#include "plugins/toast/ToastView.h"

namespace {

// Reads an option as text: a string as it is, a number as its JSON spelling (2 gives "2"), and
// anything else or a missing key as empty, which then fails the checks below.
std::string textOf(const platform::Json& options, const char* key) {
    const auto found = options.find(key);
    if (found == options.end()) return "";
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return found->dump();
    return "";
}

}  // namespace

Toast::Toast(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("show", &Toast::show);
    registerAction("hide", &Toast::hide);
}

void Toast::registerClass() {
    HSPluginRegistry::shared().registerClass<Toast>("Toast");
}

platform::OverlayLayer* Toast::layer() const {
    platform::HostScreen* screen = platform::HostScreen::of(webView());
    return screen ? &screen->overlayLayer() : nullptr;
}

void Toast::show(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    const platform::Json options = command.argumentAtIndex(0, platform::Json::object());
    // A non-object first argument is read as an empty object, so every field is empty and the
    // position check answers Error.
    const platform::Json& fields = options.is_object() ? options : platform::Json::object();
    const std::string message = textOf(fields, "message");
    const std::string duration = textOf(fields, "duration");
    const std::string position = textOf(fields, "position");
    double addPixelsY = 0;
    if (const auto y = fields.find("addPixelsY"); y != fields.end() && y->is_number()) {
        // The integer value; a value no integer can hold leaves the notice in place.
        const double value = y->get<double>();
        // For example, 12.7 gives 12 and -3.9 gives -3, while NaN, infinity or 2e9 leave it at 0.
        if (std::isfinite(value) && std::fabs(value) < 1e9) addPixelsY = std::trunc(value);
    }

    // Position is checked before duration, so when both are wrong the page hears only about the
    // position.
    if (position != "top" && position != "center" && position != "bottom") {
        delegate->sendPluginResult(HSPluginResult::resultWithStatusMessageAsString(
                                       HSPluginResultStatus::Error, kInvalidPosition),
                                   command.callbackId());
        return;
    }
    double seconds = 0;
    if (duration == "short") {
        seconds = 2;
    } else if (duration == "long") {
        seconds = 5;
    } else {
        delegate->sendPluginResult(HSPluginResult::resultWithStatusMessageAsString(
                                       HSPluginResultStatus::Error, kInvalidDuration),
                                   command.callbackId());
        return;
    }
    // With no screen the notice is only logged, yet the page still gets Ok.
    if (platform::OverlayLayer* overlay = layer()) {
        ToastView(*overlay).makeToast(message, seconds, position, addPixelsY);
    } else {
        platform::log("Toast: no screen to show the notice on.");
    }
    delegate->sendPluginResult(HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                               command.callbackId());
}

void Toast::hide(const HSInvokedUrlCommand& command) {
    // The notice is taken away even when there is no delegate to answer to.
    ToastView::hideToast();
    if (HSCommandDelegate* delegate = commandDelegate()) {
        delegate->sendPluginResult(HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                                   command.callbackId());
    }
}
