// What the bridge session and the plugins need from the host that owns them: its web
// view, its bridge session (with the command queue, the command delegate and the
// plugins), the settings, the user agent, the web folder and the whitelist.
//
// Main thread only. The session keeps a reference to its host, and plugins keep a
// non-owning pointer to it: the host owns the session, so it outlives it and every
// plugin.
#pragma once

#include <string>

#include "platform/Json.h"
#include "platform/WebView.h"

class HSBridge;
class HSCommandQueue;
class HSCommandDelegate;
class HSPlugin;
class HSWhitelist;

class HSCommandHost {
  public:
    virtual ~HSCommandHost() = default;

    virtual platform::WebView* webView() const = 0;
    // The session carrying this host's calls; null while the host has none.
    virtual HSBridge* bridge() const = 0;
    // The session's queue and delegate (null without a session): the host answers them
    // from the session it owns.
    virtual HSCommandQueue* commandQueue() const = 0;
    virtual HSCommandDelegate* commandDelegate() const = 0;
    // The plugin for a service name (matched case-insensitively), created and
    // registered on first use; null when the service or its class is unknown. Asks the
    // command delegate, which asks the session.
    virtual HSPlugin* getCommandInstance(const std::string& pluginName);
    // Preferences, keys lower-cased.
    virtual const platform::Json& settings() const = 0;
    virtual std::string userAgent() const = 0;
    virtual std::string wwwFolderName() const = 0;
    // May be null (no whitelist configured).
    virtual const HSWhitelist* whitelist() const = 0;
};
