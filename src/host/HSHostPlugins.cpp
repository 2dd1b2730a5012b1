/*
 * Carries out the host's plugin-wide requests on the bridge session. Start-up creation goes
 * through the host's command lookup, while the load-override and memory-warning checks walk the
 * session's registered plugins.
 */
#include "host/HSHostPlugins.h"

#include "bridge/HSBridge.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSTimer.h"
#include "host/HSLoadOverrider.h"
#include "platform/Log.h"

void HSHostPlugins::startPlugins(const std::vector<std::string>& names) {
    // With an empty list, not even the total timer is started.
    if (names.empty()) return;
    HSTimer::start("TotalPluginStartup");
    for (const auto& name : names) {
        // Each plugin's timer runs inside the total one, and every start is paired with its stop
        // in the same order.
        HSTimer::start(name);
        // Through the host: a subclass may look its plugins up its own way.
        bridge_.host().getCommandInstance(name);
        HSTimer::stop(name);
    }
    HSTimer::stop("TotalPluginStartup");
}

bool HSHostPlugins::overridesLoad(const platform::URLRequest& request,
                                  platform::NavigationType type) const {
    for (const auto& [name, plugin] : bridge_.plugins()) {
        // Plugins that do not implement HSLoadOverrider come back null from the cast and are
        // skipped. The loop stops at the first one that answers true.
        auto* overrider = dynamic_cast<HSLoadOverrider*>(plugin.get());
        if (overrider && overrider->shouldOverrideLoadWithRequest(request, type)) return true;
    }
    return false;
}

bool HSHostPlugins::didReceiveMemoryWarning() const {
    bool pending = false;
    // The loop does not stop at the first pending plugin, so every pending plugin gets its log
    // line before false is returned.
    for (const auto& [className, plugin] : bridge_.plugins()) {
        if (plugin->hasPendingOperation()) {
            platform::logf(
                "Plugin '%@' has a pending operation, memory purge is delayed for "
                "didReceiveMemoryWarning.",
                className);
            pending = true;
        }
    }
    return !pending;
}
