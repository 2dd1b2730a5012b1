/*
 * Implements the plugin base. The constructor subscribes the plugin to four notifications on the
 * default center, the destructor drops them, and actions run through the name-to-function table.
 * The legacy helpers act through the web view or command delegate as read at call time, and do
 * nothing once dispose() has cleared them.
 */
#include "bridge/HSPlugin.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPluginResult.h"

HSPlugin::HSPlugin(platform::WebView* webView) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each lambda captures this and is registered with this as owner, so the destructor's
    // removeOwner(this) drops all four.
    center.addObserver(
        platform::kApplicationWillTerminate, nullptr,
        [this](const platform::Notification&) { onAppTerminate(); }, this);
    center.addObserver(
        platform::kApplicationDidReceiveMemoryWarning, nullptr,
        [this](const platform::Notification&) { onMemoryWarning(); }, this);
    center.addObserver(
        kHSPluginHandleOpenURLNotification, nullptr,
        [this](const platform::Notification& n) { handleOpenURL(n); }, this);
    // Only resets of this plugin's own page: an in-app browser's web view posts too.
    center.addObserver(
        kHSPluginResetNotification, nullptr,
        [this](const platform::Notification& n) {
            if (isOwnWebView(n)) onReset();
        },
        this);
    // The reset filter reads webView() when a notification arrives, so after dispose() or
    // setWebView(nullptr) every reset is ignored.
    webView_.store(webView);
}

HSPlugin::HSPlugin(platform::WebView* webView, const platform::Json&) : HSPlugin(webView) {}

HSPlugin::~HSPlugin() {
    platform::NotificationCenter::defaultCenter().removeOwner(this);
}

bool HSPlugin::isOwnWebView(const platform::Notification& notification) const {
    platform::WebView* own = webView();
    if (!own) return false;
    if (notification.sender == own) return true;
    // The pointer form of any_cast yields null when the object is not a WebView*, such as the URL
    // string of an open-URL post.
    if (const auto* view = std::any_cast<platform::WebView*>(&notification.object)) {
        return *view == own;
    }
    return false;
}

void HSPlugin::dispose() {
    viewController_.store(nullptr);
    commandDelegate_.store(nullptr);
    webView_.store(nullptr);
}

// Plugins that take URLs override this; the base ignores every notification.
void HSPlugin::handleOpenURL(const platform::Notification&) {}

void HSPlugin::writeJavascript(const std::string& js,
                               platform::WebView::ScriptCompletion completion) {
    if (platform::WebView* view = webView()) view->evaluateScript(js, std::move(completion));
}

std::string HSPlugin::success(const HSPluginResult& result, const std::string& callbackId) {
    if (HSCommandDelegate* delegate = commandDelegate()) {
        delegate->evalJs(result.toSuccessCallbackString(callbackId));
    }
    // Returns "" whether or not a delegate is set.
    return "";
}

std::string HSPlugin::error(const HSPluginResult& result, const std::string& callbackId) {
    if (HSCommandDelegate* delegate = commandDelegate()) {
        delegate->evalJs(result.toErrorCallbackString(callbackId));
    }
    return "";
}

bool HSPlugin::hasAction(const std::string& name) const {
    return actions_.contains(name);
}

bool HSPlugin::invokeAction(const std::string& name, const HSInvokedUrlCommand& command) {
    auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    // The action runs synchronously; true means only that it was found and called.
    it->second(command);
    return true;
}

std::string pluginClassName(const HSPlugin& plugin) {
    // typeid on a reference to the polymorphic base gives the dynamic class, so a subclass reports
    // its own name. __cxa_demangle returns malloc'd memory, released with std::free; when it fails
    // the mangled name is returned.
    const char* mangled = typeid(plugin).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}
