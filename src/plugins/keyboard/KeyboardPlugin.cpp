/*
 * Keyboard plugin. On setup it observes this web view's keyboard show/hide and page-load
 * notifications, and sets the host screen's on-screen keyboard height from the "keyboardheight"
 * setting. Keyboard events become page script that sets hybrid.plugins.Keyboard.isVisible and
 * fires two window events. The page's actions toggle a stored accessory-bar choice or a scroll
 * lock script, blur through kBlurScript, or only log. All script goes through evaluate, which
 * drops it when there is no command delegate.
 */
#include "plugins/keyboard/KeyboardPlugin.h"

#include <cmath>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/Format.h"
#include "platform/HostScreen.h"
#include "platform/Log.h"

namespace {

// Formats a height for script text. Non-finite values give "0". Whole numbers below 1e15 print
// without decimals, so 300.0 gives "300". Other values use JSON's rendering, so 301.5 gives
// "301.5".
std::string numberText(double value) {
    if (!std::isfinite(value)) return "0";
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    return platform::Json(value).dump();
}

// Reads a page argument as yes/no: booleans as they are, nonzero numbers as true, and only the
// strings "true" and "1" as true. "yes", null and objects all read as false.
bool isTrue(const platform::Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return value == "true" || value == "1";
    return false;
}

}  // namespace

KeyboardPlugin::KeyboardPlugin(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("hideKeyboardAccessoryBar", &KeyboardPlugin::hideKeyboardAccessoryBar);
    registerAction("disableScroll", &KeyboardPlugin::disableScroll);
    registerAction("close", &KeyboardPlugin::close);
    registerAction("show", &KeyboardPlugin::show);
}

void KeyboardPlugin::registerClass() {
    HSPluginRegistry::shared().registerClass<KeyboardPlugin>("KeyboardPlugin");
}

// Both flags are reset on each initialize. Each observer is registered with this as owner and is
// limited to this web view.
void KeyboardPlugin::pluginInitialize() {
    hideKeyboardAccessoryBar_ = false;
    disableScroll_ = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        platform::kKeyboardWillShow, webView(),
        [this](const platform::Notification& n) { keyboardWillShow(n); }, this);
    center.addObserver(
        platform::kKeyboardWillHide, webView(),
        [this](const platform::Notification& n) { keyboardWillHide(n); }, this);
    // A new page has no scroll lock of its own yet.
    center.addObserver(
        kHSPageDidLoadNotification, webView(),
        [this](const platform::Notification&) {
            if (disableScroll_) evaluate(scrollLockScript(true));
        },
        this);

    // The setting may be a number or numeric text. Text that strtod cannot read gives 0, and
    // negative or non-finite heights are clamped to 0, so "-20" becomes 0.
    double height = 0;
    if (HSCommandDelegate* delegate = commandDelegate()) {
        const auto& settings = delegate->settings();
        if (const auto found = settings.find("keyboardheight"); found != settings.end()) {
            if (found->is_number()) {
                height = found->get<double>();
            } else if (found->is_string()) {
                height = std::strtod(found->get<std::string>().c_str(), nullptr);
            }
        }
    }
    if (!std::isfinite(height) || height < 0) height = 0;
    if (platform::HostScreen* screen = platform::HostScreen::of(webView())) {
        screen->setOnScreenKeyboardHeight(height);
    }
}

std::string KeyboardPlugin::showScripts(double height) {
    const std::string h = numberText(height);
    return platform::format(
               "hybrid.plugins.Keyboard.isVisible = true; "
               "hybrid.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': %@ }); ",
               h) +
           platform::format(
               "hybrid.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': %@ }); ", h);
}

std::string KeyboardPlugin::hideScripts() {
    return std::string(
               "hybrid.plugins.Keyboard.isVisible = false; "
               "hybrid.fireWindowEvent('native.keyboardhide'); ") +
           "hybrid.fireWindowEvent('native.hidekeyboard'); ";
}

std::string KeyboardPlugin::scrollLockScript(bool locked) {
    if (locked) {
        // Installs a capture-phase scroll listener that snaps the page back to 0,0 and stores it
        // on window.__hsScrollLock. The guard makes a second install a no-op, and unlocking
        // removes exactly that stored listener.
        return "(function(){if(window.__hsScrollLock)return;"
               "window.__hsScrollLock=function(){if(window.scrollX||window.scrollY)"
               "window.scrollTo(0,0);};"
               "window.addEventListener('scroll',window.__hsScrollLock,true);"
               "window.scrollTo(0,0);})();";
    }
    return "(function(){if(!window.__hsScrollLock)return;"
           "window.removeEventListener('scroll',window.__hsScrollLock,true);"
           "delete window.__hsScrollLock;})();";
}

void KeyboardPlugin::evaluate(const std::string& script) {
    if (HSCommandDelegate* delegate = commandDelegate()) delegate->evalJs(script);
}

void KeyboardPlugin::keyboardWillShow(const platform::Notification& notification) {
    const auto& info = notification.userInfo;
    double height = 0;
    // A missing or non-numeric "height" sends 0 to the page.
    if (info.is_object() && info.contains("height") && info["height"].is_number()) {
        height = info["height"].get<double>();
    }
    // One evaluation: the flag is set before either event fires.
    evaluate(showScripts(height));
}

void KeyboardPlugin::keyboardWillHide(const platform::Notification&) {
    evaluate(hideScripts());
}

void KeyboardPlugin::hideKeyboardAccessoryBar(const HSInvokedUrlCommand& command) {
    // With no argument the setting stays as it was; otherwise isTrue decides the new value.
    if (command.arguments().empty()) return;
    setHideKeyboardAccessoryBar(isTrue(command.arguments()[0]));
}

void KeyboardPlugin::disableScroll(const HSInvokedUrlCommand& command) {
    if (command.arguments().empty()) return;
    setDisableScroll(isTrue(command.arguments()[0]));
}

void KeyboardPlugin::close(const HSInvokedUrlCommand&) {
    evaluate(kBlurScript);
}

void KeyboardPlugin::show(const HSInvokedUrlCommand&) {
    platform::log("Showing keyboard not supported in iOS due to platform limitations.");
}

void KeyboardPlugin::setHideKeyboardAccessoryBar(bool hide) {
    if (hide == hideKeyboardAccessoryBar_) return;
    // A desktop keyboard has no accessory bar to hide: the choice is only kept.
    hideKeyboardAccessoryBar_ = hide;
}

void KeyboardPlugin::setDisableScroll(bool disable) {
    // An unchanged choice runs no script, so repeated calls do not re-evaluate it. The page-load
    // observer re-applies the lock on each new page.
    if (disable == disableScroll_) return;
    disableScroll_ = disable;
    evaluate(scrollLockScript(disable));
}
