// The app-version plugin: the application's display name, identifier and versions from
// its information list (Info.json).
//
// Service class "AppVersion". Main thread. A value the list lacks answers Ok with no
// message.
#pragma once

#include "bridge/HSPlugin.h"

class AppVersion : public HSPlugin {
  public:
    explicit AppVersion(platform::WebView* webView);

    static void registerClass();

    void getAppName(const HSInvokedUrlCommand& command);        // "CFBundleDisplayName"
    void getPackageName(const HSInvokedUrlCommand& command);    // "CFBundleIdentifier"
    void getVersionNumber(const HSInvokedUrlCommand& command);  // short version, else build
    void getVersionCode(const HSInvokedUrlCommand& command);    // "CFBundleVersion"

  private:
    void answer(const HSInvokedUrlCommand& command, const platform::Json* value);
};
