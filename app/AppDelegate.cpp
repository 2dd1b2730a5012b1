#include "AppDelegate.h"

#include <webkit2/webkit2.h>

#include "bridge/HSNotifications.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/webkitgtk/WebContext.h"

AppDelegate::AppDelegate() {
    WebKitWebContext* context = platform::WebContext::shared();
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // WebKit sizes its caches itself; the document-browser model keeps a memory and a
    // disk cache for the pages of one application.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

AppDelegate::~AppDelegate() {
    viewController_.reset();
    window_.reset();
}

bool AppDelegate::didFinishLaunching() {
    const auto& info = platform::AppFolders::infoDictionary();
    const auto name = info.find("CFBundleDisplayName");
    window_ = std::make_unique<platform::AppWindow>(
        name != info.end() && name->is_string() ? name->get<std::string>() : "hybridshell");
    viewController_ = std::make_unique<MainViewController>();
    viewController_->setWebView(&window_->webView());
    viewController_->viewDidLoad();
    window_->show();
    return true;
}

bool AppDelegate::openURL(const std::string& url) {
    if (url.empty()) return false;
    platform::NotificationCenter::defaultCenter().post(kHSPluginHandleOpenURLNotification, this,
                                                       url);
    return true;
}

void AppDelegate::didReceiveLocalNotification(const platform::Json& notification) {
    platform::NotificationCenter::defaultCenter().post(kHSLocalNotification, this, notification);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
    std::string digits;
    for (const char c : token) {
        if (c != '<' && c != '>' && c != ' ') digits += c;
    }
    platform::NotificationCenter::defaultCenter().post(kHSRemoteNotification, this, digits);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    platform::NotificationCenter::defaultCenter().post(kHSRemoteNotificationError, this, error);
}

void AppDelegate::applicationDidReceiveMemoryWarning() {
    webkit_web_context_clear_cache(platform::WebContext::shared());
}
