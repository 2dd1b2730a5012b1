// A host for bridge and plugin tests: owns a ScriptedWebView and a bridge session (the
// command queue, the command delegate, the service map and the plugins), with settings,
// as the real host view controller does, without a window or config.xml.
//
// Main thread only. The scripted page keeps its own queue of calls (queueInPage());
// every bridge script the shell evaluates (fetchQueuedCalls, deliverResult,
// evalAndFetch) answers with that queue and empties it, as the page library does.
// A test may replace the responder through scriptedWebView().setResponder().
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSBridge.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSCommandQueue.h"
#include "bridge/HSPlugin.h"
#include "platform/Json.h"
#include "support/ScriptedWebView.h"

namespace testing_support {

// One call of the page's deliverResult function, read back from the script text.
struct DeliveredResult {
    std::string callbackId;
    int status = 0;
    platform::Json message;
    bool keepCallback = false;
};

// Parses "hybrid.require('hybrid/exec').deliverResult('<id>',<status>,<json>,<0|1>)";
// nothing for any other script.
std::optional<DeliveredResult> parseDeliverResult(const std::string& script);

class TestHost : public HSCommandHost {
  public:
    TestHost();
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Maps a service name (case-insensitive) to a plugin class of HSPluginRegistry.
    void mapService(const std::string& service, const std::string& className);
    // Registers a ready-made plugin under a class name: sets the view controller and
    // command delegate, stores it, then calls pluginInitialize().
    HSPlugin* registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className);
    // Same, and maps the service name to that class name.
    HSPlugin* registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className,
                             const std::string& service);
    template <class P>
    P* plugin(const std::string& service) {
        return dynamic_cast<P*>(getCommandInstance(service));
    }

    ScriptedWebView& scriptedWebView() { return *webView_; }
    HSBridge& session() { return *bridge_; }
    HSCommandQueue& queue() { return bridge_->commandQueue(); }
    HSCommandDelegateImpl& delegate() { return bridge_->commandDelegate(); }

    void setSetting(const std::string& key, const platform::Json& value);  // key lower-cased
    void setWhitelist(const HSWhitelist* whitelist) { whitelist_ = whitelist; }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }

    // Calls the page has queued; the next bridge script's answer hands them over.
    void queueInPage(const std::string& batch);
    // Hands a batch to the session as the page's script message does, and runs it.
    void runBatch(const std::string& batch);
    // Runs the main loop and waits for background work until both are quiet.
    void drain(double timeoutSeconds = 10.0);

    // deliverResult calls evaluated so far, in order.
    std::vector<DeliveredResult> deliveredResults() const;
    // The first of them for a callback id, if it has come.
    std::optional<DeliveredResult> firstResultFor(const std::string& callbackId) const;
    // Runs the main loop until the first result for a callback id comes or the time
    // passes; that result, or nothing.
    std::optional<DeliveredResult> waitForResult(const std::string& callbackId,
                                                 double timeoutSeconds = 10.0);

    // HSCommandHost
    platform::WebView* webView() const override { return webView_.get(); }
    HSBridge* bridge() const override { return bridge_.get(); }
    HSCommandQueue* commandQueue() const override {
        return bridge_ ? &bridge_->commandQueue() : nullptr;
    }
    HSCommandDelegate* commandDelegate() const override {
        return bridge_ ? &bridge_->commandDelegate() : nullptr;
    }
    const platform::Json& settings() const override { return settings_; }
    std::string userAgent() const override;
    std::string wwwFolderName() const override { return wwwFolderName_; }
    const HSWhitelist* whitelist() const override { return whitelist_; }

  private:
    std::unique_ptr<ScriptedWebView> webView_;
    std::unique_ptr<HSBridge> bridge_;
    platform::Json settings_ = platform::Json::object();
    const HSWhitelist* whitelist_ = nullptr;
    std::string wwwFolderName_ = "www";
    std::vector<std::string> pageQueue_;
};

}  // namespace testing_support
