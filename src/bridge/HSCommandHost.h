// What the command queue and the command delegate need from the host that owns them:
// its web view, the queue and delegate themselves, the plugin registry, the settings,
// the user agent, the web folder and the whitelist.
//
// Main thread only. The queue and the delegate keep a non-owning pointer to the host:
// the host owns both, so it outlives them, and its destructor calls their dispose() so
// nothing reaches it while it is being torn down.
#pragma once

#include <string>

#include "platform/Json.h"
#include "platform/WebView.h"

class HSCommandQueue;
class HSCommandDelegate;
class HSPlugin;
class HSWhitelist;

class HSCommandHost {
  public:
    virtual ~HSCommandHost() = default;

    virtual platform::WebView* webView() const = 0;
    virtual HSCommandQueue* commandQueue() const = 0;
    virtual HSCommandDelegate* commandDelegate() const = 0;
    // The plugin for a service name (matched case-insensitively), created and
    // registered on first use; null when the service or its class is unknown.
    virtual HSPlugin* getCommandInstance(const std::string& pluginName) = 0;
    // Preferences, keys lower-cased.
    virtual const platform::Json& settings() const = 0;
    virtual std::string userAgent() const = 0;
    virtual std::string wwwFolderName() const = 0;
    // May be null (no whitelist configured).
    virtual const HSWhitelist* whitelist() const = 0;
};
