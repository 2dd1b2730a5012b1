// The host: owns the page's web view, the bridge session (the command queue and command
// delegate and every plugin instance), the whitelist and the preferences of config.xml.
// It reads the
// configuration, applies the preferences to the web view, creates the start-up
// plugins, loads the start page under the shared user-agent lock, decides which
// navigations the web view may perform (the page's bridge signals arrive there too) and
// turns application life-cycle events into events of the page.
//
// Unless the preference "InjectPageLibrary" is false, the web view runs the shell's page
// library (hybrid.js) at the start of every top-level page, so an app needs no copy of
// its own; a page that still loads one keeps the instance that came first. Before it, every
// page gets the names of the services config.xml maps (window.__hybridServices), and
// unless the preference "ConsoleLog" is false its console goes to the log
// (HSConsoleCapture).
//
// Main thread only. Construction runs the shared initialisation (config.xml is read
// then; a missing or malformed file stops the program); viewDidLoad() creates or adopts
// the web view and starts the first load. An application subclasses it to create the
// real web view (newWebView()) and to react to page loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HSCommandHost.h"
#include "host/HSScreenOrientationDelegate.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

class HSBridge;
class HSCommandDelegateImpl;
class HSCommandQueue;
class HSPlugin;
class HSWebViewDelegate;
class HSWhitelist;

class HSViewController : public HSCommandHost,
                         public platform::WebViewDelegate,
                         public HSScreenOrientationDelegate {
  public:
    // Orientation numbers of the platform.
    enum Orientation : long {
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeRight = 3,
        LandscapeLeft = 4,
    };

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
    const platform::Json& settings() const override { return settings_; }
    // The base user agent followed by " (<identity number>)".
    std::string userAgent() const override;
    std::string wwwFolderName() const override { return wwwFolderName_; }
    const HSWhitelist* whitelist() const override { return whitelist_.get(); }

    HSCommandDelegateImpl* commandDelegateImpl() const;

    // Preferences: keys are matched case-insensitively.
    std::optional<platform::Json> settingForKey(const std::string& key) const;
    void setSetting(const platform::Json& value, const std::string& key);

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

    bool URLisAllowed(const std::string& url) const;
    // The start page as a URL; nothing (and loadFromString set) when it is missing, is
    // not a readable regular file, or lies outside the app folder.
    std::optional<std::string> appUrl();
    // The "ErrorUrl" preference as a URL; nothing when unset or missing.
    std::optional<std::string> errorUrl() const;
    const std::string& startPage() const { return startPage_; }
    bool loadFromString() const { return loadFromString_; }

    void javascriptAlert(const std::string& text);
    static std::string applicationDocumentsDirectory();
    // The first scheme of the first URL type in Info.json.
    static std::optional<std::string> appURLScheme();
    // A JSON resource of the bundle ("<name>.json"), {} when missing or malformed.
    static platform::Json getBundlePlist(const std::string& name);

    // The URL the application was opened with, for a page that still uses the global
    // handleOpenURL hook without the open-URL plugin.
    void processOpenUrl(const std::string& url);

    static std::vector<long> parseInterfaceOrientations(const platform::Json& names);
    static long mapIosOrientationToJsOrientation(long orientation);
    bool supportsOrientation(long orientation) const;
    const std::vector<long>& supportedOrientations() const { return supportedOrientations_; }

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

    std::int64_t userAgentLockToken() const { return userAgentLockToken_; }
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
    void printVersion() const;
    void printMultitaskingInfo() const;
    void subscribeToApplicationEvents();
    void applyPreferences();
    void injectServiceNames();
    void captureConsole();
    void injectPageLibrary();
    void startPlugins();
    void loadStartPage(std::int64_t lockToken);
    void loadErrorPage(const std::string& message);
    void onAppWillTerminate();
    void onPageDidLoad(const platform::Notification& notification);
    void deliverOpenUrl(const std::string& url);
    void releaseUserAgentLock();

    bool initialized_ = false;
    std::unique_ptr<platform::WebView> ownedWebView_;
    platform::WebView* webView_ = nullptr;
    std::unique_ptr<HSWebViewDelegate> webViewDelegate_;
    std::unique_ptr<HSBridge> bridge_;
    std::unique_ptr<HSWhitelist> whitelist_;
    mutable std::optional<std::string> userAgent_;
    std::optional<std::string> baseUserAgent_;
    std::int64_t userAgentLockToken_ = 0;
    std::vector<std::string> startupPluginNames_;
    platform::Json settings_ = platform::Json::object();
    std::string wwwFolderName_ = "www";
    std::string startPage_ = "index.html";
    bool loadFromString_ = false;
    std::vector<long> supportedOrientations_;
    std::optional<std::string> openURL_;
    std::optional<std::string> pendingAppUrl_;
    // Why the start page that exists cannot be shown (unreadable, or outside the app
    // folder), set by appUrl(); empty when it was not found at all.
    std::string startPageProblem_;
    bool registeredWithFilter_ = false;
    // Cleared by the destructor so that answers of the page arriving later are dropped.
    std::shared_ptr<HSViewController*> lifeline_;
};
