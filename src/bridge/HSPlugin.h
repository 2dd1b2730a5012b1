// The base of every plugin: ties it to the host's web view, the host and the command
// delegate, subscribes it to the application events plugins care about, and keeps the
// table of actions the page may call by name.
//
// Lives on the main thread: construction, registration, actions and notifications all
// happen there. webView() and commandDelegate() may be read from background work (they
// are atomic); the host guarantees the objects behind them outlive every plugin and
// clears them through dispose().
//
// A subclass registers its actions in its constructor:
//     registerAction("echo", &EchoPlugin::echo);
// and does its set-up in pluginInitialize(), which runs once the host has set the
// view controller and command delegate.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>

#include "bridge/HSInvokedUrlCommand.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

class HSCommandDelegate;
class HSCommandHost;
class HSPluginResult;

class HSPlugin {
  public:
    using Action = std::function<void(const HSInvokedUrlCommand&)>;

    explicit HSPlugin(platform::WebView* webView);
    // The settings are not kept: plugins read them through the command delegate.
    HSPlugin(platform::WebView* webView, const platform::Json& settings);
    virtual ~HSPlugin();
    HSPlugin(const HSPlugin&) = delete;
    HSPlugin& operator=(const HSPlugin&) = delete;

    // Called once by the host after registration; plugins set themselves up here.
    virtual void pluginInitialize() {}
    // Clears the view controller, command delegate and web view.
    virtual void dispose();
    // The application was asked to open a URL (the notification's object, a string).
    virtual void handleOpenURL(const platform::Notification& notification);
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    // This plugin's page is being replaced: drop callbacks and state of the old page.
    virtual void onReset() {}

    // Legacy: evaluates the script in the web view; its value arrives in the completion
    // (the web view answers asynchronously).
    void writeJavascript(const std::string& js,
                         platform::WebView::ScriptCompletion completion = {});
    // Legacy: evaluate the result's success or error callback script through the
    // command delegate; return "".
    std::string success(const HSPluginResult& result, const std::string& callbackId);
    std::string error(const HSPluginResult& result, const std::string& callbackId);

    platform::WebView* webView() const { return webView_.load(); }
    void setWebView(platform::WebView* webView) { webView_.store(webView); }
    HSCommandHost* viewController() const { return viewController_.load(); }
    void setViewController(HSCommandHost* host) { viewController_.store(host); }
    HSCommandDelegate* commandDelegate() const { return commandDelegate_.load(); }
    void setCommandDelegate(HSCommandDelegate* delegate) { commandDelegate_.store(delegate); }
    bool hasPendingOperation() const { return hasPendingOperation_.load(); }
    void setHasPendingOperation(bool pending) { hasPendingOperation_.store(pending); }

    // Exact, case-sensitive lookup of an action by name (without a trailing colon).
    bool hasAction(const std::string& name) const;
    // Runs the action; false when the plugin has no action of that name.
    bool invokeAction(const std::string& name, const HSInvokedUrlCommand& command);

  protected:
    template <class P>
    void registerAction(const std::string& name, void (P::*method)(const HSInvokedUrlCommand&)) {
        P* self = static_cast<P*>(this);
        actions_[name] = [self, method](const HSInvokedUrlCommand& c) { (self->*method)(c); };
    }
    void registerAction(const std::string& name, Action action) {
        actions_[name] = std::move(action);
    }

  private:
    bool isOwnWebView(const platform::Notification& notification) const;

    std::atomic<platform::WebView*> webView_{nullptr};
    std::atomic<HSCommandHost*> viewController_{nullptr};
    std::atomic<HSCommandDelegate*> commandDelegate_{nullptr};
    std::atomic<bool> hasPendingOperation_{false};
    std::unordered_map<std::string, Action> actions_;
};

// The plugin's own class name, as its factory is registered ("EchoPlugin").
std::string pluginClassName(const HSPlugin& plugin);
