/*
 * Sets the web engine's cookie and cache policy at construction and builds the window with its
 * host once launching finishes. It forwards the system's URL, notification and token events by
 * posting them on the default notification center, with the delegate as sender.
 */
#include "AppDelegate.h"

#include "bridge/HSNotifications.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/webkitgtk/WebContext.h"

AppDelegate::AppDelegate() {
    platform::WebContext::acceptAllCookies();
    platform::WebContext::useDocumentCaches();
}

AppDelegate::~AppDelegate() {
    // The host is reset before the window because didFinishLaunching handed it a pointer to the
    // window's web view.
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
    // Only '<', '>' and spaces are dropped, and every other character passes through: "<a1b2
    // c3d4>" is posted as "a1b2c3d4".
    for (const char c : token) {
        if (c != '<' && c != '>' && c != ' ') digits += c;
    }
    platform::NotificationCenter::defaultCenter().post(kHSRemoteNotification, this, digits);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    platform::NotificationCenter::defaultCenter().post(kHSRemoteNotificationError, this, error);
}

void AppDelegate::applicationDidReceiveMemoryWarning() {
    platform::WebContext::clearCaches();
}
