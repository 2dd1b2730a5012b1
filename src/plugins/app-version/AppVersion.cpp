/*
 * Answers the page's questions about the app from the information dictionary that AppFolders
 * provides. Each action looks up one key with infoValue and passes the result to answer, which
 * replies Ok with the value, or Ok alone when the key is missing.
 */
#include "plugins/app-version/AppVersion.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"

namespace {

// The information list's value, or null when it is absent or JSON null.
const platform::Json* infoValue(const char* key) {
    const platform::Json& info = platform::AppFolders::infoDictionary();
    // A dictionary that is not an object gives null for every key.
    if (!info.is_object()) return nullptr;
    const auto it = info.find(key);
    // The result points into AppFolders' dictionary and is read by answer straight away, without a
    // copy.
    return it == info.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

AppVersion::AppVersion(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("getAppName", &AppVersion::getAppName);
    registerAction("getPackageName", &AppVersion::getPackageName);
    registerAction("getVersionNumber", &AppVersion::getVersionNumber);
    registerAction("getVersionCode", &AppVersion::getVersionCode);
}

void AppVersion::registerClass() {
    HSPluginRegistry::shared().registerClass<AppVersion>("AppVersion");
}

// Without a delegate nothing is sent. A found value of any JSON type is passed through as it is,
// not turned into text.
void AppVersion::answer(const HSInvokedUrlCommand& command, const platform::Json* value) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    delegate->sendPluginResult(value ? HSPluginResult(HSPluginResultStatus::Ok, *value)
                                     : HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok),
                               command.callbackId());
}

void AppVersion::getAppName(const HSInvokedUrlCommand& command) {
    answer(command, infoValue("CFBundleDisplayName"));
}

void AppVersion::getPackageName(const HSInvokedUrlCommand& command) {
    answer(command, infoValue("CFBundleIdentifier"));
}

void AppVersion::getVersionNumber(const HSInvokedUrlCommand& command) {
    // The short version is tried first and the build number stands in when it is missing. When
    // both are missing, both are logged and the answer carries no value.
    const platform::Json* version = infoValue("CFBundleShortVersionString");
    if (!version) {
        platform::log("CFBundleShortVersionString was nil, attempting CFBundleVersion");
        version = infoValue("CFBundleVersion");
        if (!version) platform::log("CFBundleVersion was also nil, giving up");
    }
    answer(command, version);
}

void AppVersion::getVersionCode(const HSInvokedUrlCommand& command) {
    answer(command, infoValue("CFBundleVersion"));
}
