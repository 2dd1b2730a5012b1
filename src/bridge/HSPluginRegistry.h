// The process-wide registry of plugin classes: class name -> factory making a plugin
// on a web view. The host creates plugins through it on first use.
//
// Plugins do not register themselves from static initialisers (a static library's
// object file that nothing references is dropped by the linker, and its initialiser
// with it). Each plugin class instead offers `static void registerClass()`, and whoever
// links the plugin (the app, a test, a tool) calls it once at start. Registering a
// name again replaces the factory. Lookups are exact. Safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/WebView.h"

class HSPlugin;

class HSPluginRegistry {
  public:
    using Factory = std::function<std::unique_ptr<HSPlugin>(platform::WebView*)>;

    static HSPluginRegistry& shared();

    void registerClass(const std::string& className, Factory factory);
    template <class P>
    void registerClass(const std::string& className) {
        registerClass(className, [](platform::WebView* w) { return std::make_unique<P>(w); });
    }
    bool hasClass(const std::string& className) const;
    // A new instance of the named class, or null when no such class is registered.
    std::unique_ptr<HSPlugin> create(const std::string& className,
                                     platform::WebView* webView) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
