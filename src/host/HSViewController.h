// The host: owns the page's web view, the bridge session (the command queue and command
// delegate and every plugin instance), the whitelist and the preferences of config.xml,
// and wires the parts that do the work:
//   HSHostConfiguration  reads config.xml (HSBundleInfo the information list);
//   HSSettings           the preferences, keys matched case-insensitively;
//   HSWebViewSettings    the web view's set-up from the preferences (HSWebViewSetup
//                        applies it, with the scripts every page runs first);
//   HSStartPage          the start and error pages, loaded under the user-agent lock;
//   HSNavigationPolicy   which navigations the web view may perform, after the bridge's
//                        signals and the plugins' overrides (HSHostPlugins);
//   HSLifecycleEvents    application events for the page;
//   HSOpenURLDelivery    the page's legacy handleOpenURL hook;
//   HSRotationPolicy     the orientations the page and the application accept.
//
// Main thread only. Construction reads the configuration (a missing or malformed
// config.xml stops the program); viewDidLoad() creates or adopts the web view and starts
// the first load. An application subclasses it to create the real web view
// (newWebView()) and to react to page loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSCommandHost.h"
#include "host/HSOpenURLDelivery.h"
#include "host/HSScreenOrientationDelegate.h"
#include "host/HSSettings.h"
#include "platform/Json.h"
#include "platform/WebView.h"

class HSBridge;
class HSHostPlugins;
class HSLifecycleEvents;
class HSPlugin;
class HSRotationPolicy;
class HSStartPage;
class HSWebViewDelegate;
class HSWhitelist;

class HSViewController : public HSCommandHost,
                         public platform::WebViewDelegate,
                         public HSScreenOrientationDelegate {
  public:
    HSViewController();
    ~HSViewController() override;
    HSViewController(const HSViewController&) = delete;
    HSViewController& operator=(const HSViewController&) = delete;

    // Supplies the web view before viewDidLoad(); without one, viewDidLoad() asks
    // newWebView() for it. The second form borrows a view that its owner (the window)
    // keeps alive for longer than the host.
    void setWebView(std::unique_ptr<platform::WebView> webView);
    void setWebView(platform::WebView* webView);
    // Creates the tracker, registers with the request filter, applies the preferences,
    // creates the start-up plugins, then loads the start page once it holds the
    // user-agent lock.
    virtual void viewDidLoad();

    // HSCommandHost
    platform::WebView* webView() const override { return webView_; }
    HSBridge* bridge() const override { return bridge_.get(); }
    HSCommandQueue* commandQueue() const override;
    HSCommandDelegate* commandDelegate() const override;
    const platform::Json& settings() const override { return settings_.dictionary(); }
    // The base user agent followed by " (<identity number>)".
    std::string userAgent() const override;
    std::string wwwFolderName() const override;
    const HSWhitelist* whitelist() const override { return whitelist_.get(); }

    // Preferences: keys are matched case-insensitively.
    std::optional<platform::Json> settingForKey(const std::string& key) const {
        return settings_.settingForKey(key);
    }
    void setSetting(const platform::Json& value, const std::string& key) {
        settings_.setSetting(value, key);
    }

    // Registry (the bridge session's): stores the plugin under its class name (replacing
    // an earlier one), after giving it the host and the command delegate, then calls its
    // pluginInitialize().
    HSPlugin* registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className);
    // Same under the plugin's own class name, and maps the service name to it.
    HSPlugin* registerPluginWithPluginName(std::unique_ptr<HSPlugin> plugin,
                                           const std::string& pluginName);
    const std::map<std::string, std::string>& pluginsMap() const;
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }

    // The number that tells this host's requests apart ("vc" header, user agent).
    std::int64_t identityNumber() const;
    // Replaces the web view's own default as the base of userAgent(); before the first
    // load only.
    void setBaseUserAgent(std::string base) { baseUserAgent_ = std::move(base); }

    // The start and error pages, and the user-agent lock held for the first load.
    HSStartPage& startPage() const { return *startPage_; }
    std::int64_t userAgentLockToken() const;

    void javascriptAlert(const std::string& text);

    // The URL the application was opened with, for a page that still uses the global
    // handleOpenURL hook without the open-URL plugin.
    void processOpenUrl(const std::string& url) { openURL_.processOpenUrl(webView_, url); }

    const std::vector<long>& supportedOrientations() const;
    bool supportsOrientation(long orientation) const;

    // HSScreenOrientationDelegate
    void supportedInterfaceOrientations(std::function<void(unsigned mask)> answer) override;
    void shouldAutorotateToInterfaceOrientation(long orientation,
                                                std::function<void(bool)> answer) override;
    bool shouldAutorotate() const override { return shouldAutorotateDefaultValue(); }
    bool shouldAutorotateDefaultValue() const { return true; }

    // Withheld (returns false) while a plugin has a user-visible operation pending.
    bool didReceiveMemoryWarning();

    // Page load events, through the load tracker; subclasses extend them.
    bool shouldStartLoad(platform::WebView& view, const platform::URLRequest& request,
                         platform::NavigationType type, bool isMainFrame) override;
    void didStartLoad(platform::WebView& view) override;
    void didFinishLoad(platform::WebView& view) override;
    void didFailLoad(platform::WebView& view, const platform::WebError& error) override;

    HSWebViewDelegate* webViewDelegate() const { return webViewDelegate_.get(); }

  protected:
    // The web view for viewDidLoad() when none was supplied; the application's subclass
    // creates the real one and puts it in its window.
    virtual std::unique_ptr<platform::WebView> newWebView();
    // Opens a URL of a scheme the page cannot load in the application registered for
    // it; false when there is none.
    virtual bool openURLInApplication(const std::string& url);
    // The page library injected into every top-level page unless the preference
    // "InjectPageLibrary" is false; by default the one the build joined.
    virtual std::filesystem::path pageLibraryPath() const;

  private:
    void sharedInitialisation();
    void loadSettings();

    bool initialized_ = false;
    std::unique_ptr<platform::WebView> ownedWebView_;
    platform::WebView* webView_ = nullptr;
    std::unique_ptr<HSWebViewDelegate> webViewDelegate_;
    std::unique_ptr<HSBridge> bridge_;
    std::unique_ptr<HSHostPlugins> plugins_;
    std::unique_ptr<HSWhitelist> whitelist_;
    HSSettings settings_;
    std::vector<std::string> startupPluginNames_;
    std::unique_ptr<HSStartPage> startPage_;
    std::unique_ptr<HSLifecycleEvents> lifecycle_;
    HSOpenURLDelivery openURL_;
    std::unique_ptr<HSRotationPolicy> rotation_;
    mutable std::optional<std::string> userAgent_;
    std::optional<std::string> baseUserAgent_;
    bool registeredWithFilter_ = false;
};
