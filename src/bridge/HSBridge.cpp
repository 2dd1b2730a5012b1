/*
 * Owns one bridge session's queue, delegate and plugins, and turns each of the page's signals into
 * queue work followed by a run. Script messages reach the session through a shared cell holding
 * its address, which the destructor clears first. Plugins are looked up by lowercased service
 * name, then by class name, and created through the registry only when no instance of that class
 * is stored.
 */
#include "bridge/HSBridge.h"

#include "bridge/HSBridgeNavigation.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSCommandQueue.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/Text.h"

// The lifeline is a shared cell holding this; message callbacks capture the cell instead of the
// raw pointer, so they can outlive the session.
HSBridge::HSBridge(HSCommandHost& host)
    : host_(host),
      queue_(std::make_unique<HSCommandQueue>(this)),
      delegate_(std::make_unique<HSCommandDelegateImpl>(this)),
      lifeline_(std::make_shared<HSBridge*>(this)) {}

HSBridge::~HSBridge() {
    *lifeline_ = nullptr;
    queue_->dispose();
    delegate_->dispose();
    for (auto& [name, plugin] : plugins_) plugin->dispose();
    // The delegate waits for background work here, while the plugins it may still touch
    // are alive; they go last.
    delegate_.reset();
    queue_.reset();
    plugins_.clear();
}

// ---- the page's signals ----------------------------------------------------------------

void HSBridge::listenForScriptMessages(platform::WebView& view) {
    view.addFrameMessageHandler(
        "hsbridge",
        [life = lifeline_](const std::string& body, const platform::MessageSource& source) {
            if (HSBridge* self = *life) self->handleScriptMessage(body, source);
        });
}

void HSBridge::handleScriptMessage(const std::string& batch) {
    queue_->enqueueCommandBatch(batch);
    queue_->runPendingFromMainLoop();
}

void HSBridge::handleScriptMessage(const std::string& batch,
                                   const platform::MessageSource& source) {
    // The frame is checked before anything is queued, so a refused batch never reaches the queue.
    if (!access().allowsFrame(source)) {
        HSBridgeAccess::logRefusal(source.frameURL);
        return;
    }
    handleScriptMessage(batch);
}

const HSBridgeAccess& HSBridge::access() {
    if (!access_) {
        const std::string www = host_.wwwFolderName();
        // A web folder given as a URL (containing "://") gets an empty path instead of one under
        // the bundle; the result is built once and kept.
        access_.emplace(www.find("://") != std::string::npos
                            ? std::filesystem::path()
                            : platform::AppFolders::bundlePath() / www);
    }
    return *access_;
}

bool HSBridge::handleNavigation(const std::string& url) {
    HSBridgeNavigation::Signal signal = HSBridgeNavigation::parse(url);
    switch (signal.kind) {
        case HSBridgeNavigation::Kind::None:
            return false;
        case HSBridgeNavigation::Kind::Scheme:
            queue_->fetchCommandsFromJs();
            queue_->runPendingFromMainLoop();
            return true;
        case HSBridgeNavigation::Kind::Malformed:
            platform::log("ERROR: malformed bridge fragment; calls dropped.");
            return true;
        case HSBridgeNavigation::Kind::Fragment:
            // Only a fragment that carries a batch is checked; an empty one just makes the queue
            // fetch from the page.
            if (!signal.batch.empty() && !HSBridgeAccess::allowsCarriedBatch(url)) {
                HSBridgeAccess::logRefusal(url);
                return true;
            }
            if (signal.batch.empty()) {
                queue_->fetchCommandsFromJs();
            } else {
                queue_->enqueueCommandBatch(std::move(signal.batch));
            }
            delegate_->flushCommandQueueWithDelayedJs();
            return true;
    }
    return false;
}

void HSBridge::handleExecRequest(std::int64_t requestId, const std::optional<std::string>& batch) {
    // An empty batch counts as none and falls through to the poke.
    if (batch && !batch->empty()) {
        queue_->enqueueCommandBatch(*batch);
        queue_->runPendingFromMainLoop();
        return;
    }
    queue_->processXhrExecBridgePoke(requestId);
}

void HSBridge::pageDidStartLoad() {
    queue_->resetRequestId();
}

// ---- plugins ---------------------------------------------------------------------------

void HSBridge::mapService(const std::string& service, const std::string& className) {
    // Keys are lowercased here and in getCommandInstance, so "Device" and "device" name one entry
    // and the later mapping wins.
    pluginsMap_[platform::asciiLowercase(service)] = className;
}

void HSBridge::setPluginsMap(std::map<std::string, std::string> map) {
    pluginsMap_.clear();
    // Passing each entry through mapService lowercases it; of "Foo" and "foo" the map visits "Foo"
    // first, so the class given for "foo" is kept.
    for (auto& [service, className] : map) mapService(service, className);
}

HSPlugin* HSBridge::getCommandInstance(const std::string& pluginName) {
    const auto mapped = pluginsMap_.find(platform::asciiLowercase(pluginName));
    if (mapped == pluginsMap_.end()) return nullptr;
    const std::string& className = mapped->second;
    // Instances are keyed by class, so services mapped to the same class share one plugin.
    if (const auto live = plugins_.find(className); live != plugins_.end()) {
        return live->second.get();
    }
    auto plugin = HSPluginRegistry::shared().create(className, host_.webView());
    if (!plugin) {
        // Nothing is stored on failure, so a later call asks the registry again.
        platform::logf("HSPlugin class %@ (pluginName: %@) does not exist.", className, pluginName);
        return nullptr;
    }
    return registerPlugin(std::move(plugin), className);
}

HSPlugin* HSBridge::registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className) {
    HSPlugin* raw = plugin.get();
    // The host and the delegate are set before pluginInitialize runs, so it can already use them.
    raw->setViewController(&host_);
    raw->setCommandDelegate(delegate_.get());
    auto& slot = plugins_[className];
    // An existing plugin under the class name is disposed before the move assignment destroys it.
    if (slot) slot->dispose();
    slot = std::move(plugin);
    raw->pluginInitialize();
    return raw;
}

HSPlugin* HSBridge::registerPluginWithPluginName(std::unique_ptr<HSPlugin> plugin,
                                                 const std::string& pluginName) {
    const std::string className = pluginClassName(*plugin);
    mapService(pluginName, className);
    return registerPlugin(std::move(plugin), className);
}

void HSBridge::removeAllPlugins() {
    // Each plugin is disposed before the map is cleared, so none is destroyed undisposed.
    for (auto& [name, plugin] : plugins_) plugin->dispose();
    plugins_.clear();
}
