/*
 * Maps class names to plugin factories behind one mutex, in an instance built on the first call to
 * shared(); every lookup and registration holds the lock.
 */
#include "bridge/HSPluginRegistry.h"

#include "bridge/HSPlugin.h"

HSPluginRegistry& HSPluginRegistry::shared() {
    static HSPluginRegistry registry;
    return registry;
}

void HSPluginRegistry::registerClass(const std::string& className, Factory factory) {
    std::lock_guard lock(mutex_);
    factories_[className] = std::move(factory);
}

bool HSPluginRegistry::hasClass(const std::string& className) const {
    std::lock_guard lock(mutex_);
    return factories_.contains(className);
}

std::unique_ptr<HSPlugin> HSPluginRegistry::create(const std::string& className,
                                                   platform::WebView* webView) const {
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(className);
        if (it == factories_.end()) return nullptr;
        // The factory is copied out so it runs unlocked and may call back into the registry.
        factory = it->second;
    }
    return factory(webView);
}
