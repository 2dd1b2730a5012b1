#include "bridge/HSHandleOpenURL.h"

#include "bridge/HSNotifications.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSScriptEscaping.h"
#include "platform/Format.h"

HSHandleOpenURL::HSHandleOpenURL(platform::WebView* webView)
    : HSPlugin(webView), lifeline_(std::make_shared<HSHandleOpenURL*>(this)) {}

HSHandleOpenURL::~HSHandleOpenURL() {
    *lifeline_ = nullptr;
}

void HSHandleOpenURL::registerClass() {
    HSPluginRegistry::shared().registerClass<HSHandleOpenURL>("HSHandleOpenURL");
}

void HSHandleOpenURL::pluginInitialize() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const void* owner = static_cast<HSPlugin*>(this);
    center.addObserver(
        kHSPluginHandleOpenURLNotification, nullptr,
        [this](const platform::Notification& n) { applicationLaunchedWithUrl(n); }, owner);
    center.addObserver(
        kHSPageDidLoadNotification, nullptr,
        [this](const platform::Notification& n) { applicationPageDidLoad(n); }, owner);
}

void HSHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification) {
    const auto* url = std::any_cast<std::string>(&notification.object);
    if (!url) return;
    url_ = *url;
    if (pageLoaded_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void HSHandleOpenURL::applicationPageDidLoad(const platform::Notification&) {
    pageLoaded_ = true;
    if (url_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void HSHandleOpenURL::processOpenUrl(const std::string& url, bool pageLoaded) {
    if (pageLoaded) {
        deliver(url);
        return;
    }
    platform::WebView* view = webView();
    if (!view) return;
    view->evaluateScript("document.readyState", [life = lifeline_, url](const std::string& state) {
        HSHandleOpenURL* self = *life;
        if (!self) return;
        if (state == "loaded" || state == "complete") {
            self->deliver(url);
        } else if (!self->url_) {
            // A URL that arrived meanwhile is newer; it stays the one waiting.
            self->url_ = url;
        }
    });
}

// The URL goes into a double-quoted script string. Valid URLs carry no quote,
// backslash or line break, so they appear unchanged; anything else is escaped so a
// crafted URL cannot end the string and run its own script in the page.
std::string HSHandleOpenURL::deliveryScript(const std::string& url) {
    return platform::format(
        "document.addEventListener('shellready',function(){if (typeof handleOpenURL === "
        "'function') { handleOpenURL(\"%@\");}});",
        hs_escapedForScriptString(url));
}

void HSHandleOpenURL::deliver(const std::string& url) {
    if (platform::WebView* view = webView()) view->evaluateScript(deliveryScript(url), {});
}
