// The plugins' way back to the host and the page: send a result, evaluate script, run
// work in the background, reach other plugins, bundle resources, the settings and the
// whitelist.
//
// sendPluginResult() and evalJs() may be called from any thread; they are marshalled to
// the main thread in call order. runInBackground() may be called from any thread. The
// other operations are for the main thread. Plugins hold the delegate as a non-owning
// pointer that HSPlugin::dispose() clears; the host owns it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"

class HSPlugin;
class HSPluginResult;

class HSCommandDelegate {
  public:
    virtual ~HSCommandDelegate() = default;

    // The bundle path of a resource given relative to the web folder ("img/logo.png"),
    // or nothing when it does not exist.
    virtual std::optional<std::string> pathForResource(const std::string& path) const = 0;
    // The plugin serving a service name, created on first use; null when there is none.
    virtual HSPlugin* getCommandInstance(const std::string& pluginName) = 0;
    // Delivers a result to the page's callbacks. Results for "INVALID" are dropped
    // silently; malformed ids are logged and dropped.
    virtual void sendPluginResult(const HSPluginResult& result,
                                  const std::optional<std::string>& callbackId) = 0;
    // Evaluates script in the page on a later main-loop pass.
    virtual void evalJs(const std::string& js) = 0;
    // scheduledOnRunLoop false evaluates at once (main thread only).
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    // Runs the work on the global concurrent queue and returns at once.
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual std::string userAgent() const = 0;
    // True for a URL whose scheme the whitelist does not cover; otherwise its verdict.
    virtual bool URLIsWhitelisted(const std::string& url) const = 0;
    // The preferences, keys lower-cased (an empty object once the host is gone).
    virtual const platform::Json& settings() const = 0;
};
