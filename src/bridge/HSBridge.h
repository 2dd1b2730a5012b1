// One bridge session: the command queue, the command delegate, the map from service
// names to plugin classes and every plugin instance, owned together, and the single
// entry for each of the page's signal forms (the "hsbridge" script message, the
// "hsbridge:" and fragment navigations, the "/!hs_exec" request). Every entry runs the
// queue through its guarded main-loop path, so a plugin that throws is logged and the
// calls behind it still run; nothing unwinds into the main loop.
//
// Main thread only. A host (the real one, a test's or a benchmark's) owns one session
// and outlives it; it answers the session's questions about the web view, settings,
// user agent, web folder and whitelist through HSCommandHost, and plugins see that host
// as their view controller. The queue and the delegate reach the session through
// HSCommandSession. The destructor disposes the queue, the delegate and the plugins,
// waits for background work started through the delegate, and only then destroys the
// plugins that work may still touch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HSBridgeAccess.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandSession.h"
#include "platform/WebView.h"

class HSCommandHost;
class HSCommandQueue;
class HSPlugin;

class HSBridge : public HSCommandSession {
  public:
    explicit HSBridge(HSCommandHost& host);
    ~HSBridge() override;
    HSBridge(const HSBridge&) = delete;
    HSBridge& operator=(const HSBridge&) = delete;

    // HSCommandSession, the session as its queue and delegate see it.
    HSCommandHost& host() const override { return host_; }
    HSCommandQueue& commandQueue() const override { return *queue_; }
    HSCommandDelegateImpl& commandDelegate() const override { return *delegate_; }

    // ---- the page's signals ------------------------------------------------------------

    // Lets the page post batches to the "hsbridge" message handler of the view.
    void listenForScriptMessages(platform::WebView& view);
    // A batch posted to the message handler: queued and run.
    void handleScriptMessage(const std::string& batch);
    // The same from a known frame: refused (logged, nothing run) unless the frame is the
    // main frame or shows one of the app's own files (HSBridgeAccess).
    void handleScriptMessage(const std::string& batch, const platform::MessageSource& source);
    // Asked before each navigation. "hsbridge:" fetches the queued calls and runs them;
    // a bridge fragment queues its batch (or fetches) and runs it with the results
    // deferred, as the web view is inside its navigation callback; a batch in the
    // fragment of a URL other than a file's is refused and logged. True when the URL was
    // a bridge signal, which the caller then refuses.
    bool handleNavigation(const std::string& url);
    // The request form, as posted to the main loop by the request filter: a batch that
    // rode on the request is queued and run; without one, the request counter pokes
    // the queue to fetch the page's calls.
    void handleExecRequest(std::int64_t requestId, const std::optional<std::string>& batch);
    // A new top-level page: the request counter starts again.
    void pageDidStartLoad();

    // ---- plugins -----------------------------------------------------------------------

    // Maps a service name (case-insensitive) to a class of HSPluginRegistry.
    void mapService(const std::string& service, const std::string& className);
    void setPluginsMap(std::map<std::string, std::string> map);
    const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
    // The plugin for a service name, created through the registry on first use; null
    // (and logged) when the service is not mapped or its class is unknown.
    HSPlugin* getCommandInstance(const std::string& pluginName) override;
    // Stores a plugin under its class name (disposing one stored there before), after
    // giving it the host and the command delegate, then calls its pluginInitialize().
    HSPlugin* registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className);
    // Same under the plugin's own class name, and maps the service name to it.
    HSPlugin* registerPluginWithPluginName(std::unique_ptr<HSPlugin> plugin,
                                           const std::string& pluginName);
    const std::map<std::string, std::unique_ptr<HSPlugin>>& plugins() const { return plugins_; }
    // Disposes and drops every plugin instance (the service map stays).
    void removeAllPlugins();

    // Which frames may post; built from the host's web folder on first use.
    const HSBridgeAccess& access();

  private:
    HSCommandHost& host_;
    std::optional<HSBridgeAccess> access_;
    std::map<std::string, std::string> pluginsMap_;
    // Declared before the queue and the delegate so that it is destroyed after them.
    std::map<std::string, std::unique_ptr<HSPlugin>> plugins_;
    std::unique_ptr<HSCommandQueue> queue_;
    std::unique_ptr<HSCommandDelegateImpl> delegate_;
    std::shared_ptr<HSBridge*> lifeline_;
};
