/*
 * Implements the host, which builds the bridge, plugin starter, lifecycle observers and rotation
 * policy on construction and then reads the bundled configuration into the plugin map, whitelist,
 * settings and start page. viewDidLoad runs once a web view is available: it settles the
 * web-storage backup setting, installs the load tracker as the view's delegate, registers with the
 * request filters, applies the web view settings and starts the first load under the user-agent
 * lock. Navigation requests are decided by the bridge, then the plugins, then HSNavigationPolicy.
 * Most remaining members forward to the bridge, start page or rotation policy.
 */
#include "host/HSViewController.h"

#include "bridge/HSBridge.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSHandleOpenURL.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSScriptEscaping.h"
#include "bridge/HSURLProtocol.h"
#include "bridge/HSWhitelist.h"
#include "host/HSBundleInfo.h"
#include "host/HSHostConfiguration.h"
#include "host/HSHostPlugins.h"
#include "host/HSLifecycleEvents.h"
#include "host/HSLocalFileGuard.h"
#include "host/HSLocalStorage.h"
#include "host/HSNavigationPolicy.h"
#include "host/HSRotationPolicy.h"
#include "host/HSStartPage.h"
#include "host/HSUserAgentUtil.h"
#include "host/HSWebViewDelegate.h"
#include "host/HSWebViewSettings.h"
#include "host/HSWebViewSetup.h"
#include "platform/ExternalApps.h"
#include "platform/InstallPaths.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

HSViewController::HSViewController() {
    sharedInitialisation();
}

HSViewController::~HSViewController() {
    // Unregisters first, so the request filter stops routing requests to a host that is being
    // destroyed.
    if (registeredWithFilter_) HSURLProtocol::unregisterViewController(this);
    // The lifecycle observers hold the bridge's command delegate and lambdas capturing this, so
    // they go before the bridge.
    lifecycle_.reset();
    // A borrowed view outlives the host, so it must not keep calling the tracker that is destroyed
    // with it.
    if (webView_) webView_->setDelegate(nullptr);
    // Gives the user-agent lock back; a grant arriving later finds no page to load.
    startPage_.reset();
    // The bridge goes last, because the start page's resource lambda, released just above, calls
    // into it.
    bridge_.reset();
}

HSCommandQueue* HSViewController::commandQueue() const {
    // Null when no bridge exists, such as after the destructor has reset it.
    return bridge_ ? &bridge_->commandQueue() : nullptr;
}

HSCommandDelegate* HSViewController::commandDelegate() const {
    return bridge_ ? &bridge_->commandDelegate() : nullptr;
}

// ---- initialisation ----------------------------------------------------------------

void HSViewController::sharedInitialisation() {
    // Repeated calls do nothing once the first has finished.
    if (initialized_) return;
    bridge_ = std::make_unique<HSBridge>(*this);
    plugins_ = std::make_unique<HSHostPlugins>(*bridge_);
    lifecycle_ = std::make_unique<HSLifecycleEvents>(
        bridge_->commandDelegate(),
        [this](const platform::Notification&) { didReceiveMemoryWarning(); },
        [this](const platform::Notification& n) { openURL_.pageDidLoad(webView_, n); });
    rotation_ = std::make_unique<HSRotationPolicy>(HSBundleInfo::supportedOrientations());
    HSBundleInfo::logStartup();
    initialized_ = true;
    // Settings need the bridge created above, because they set its plugins map.
    loadSettings();
}

void HSViewController::loadSettings() {
    // A default configuration supplies the www folder and start page names when none could be
    // loaded.
    HSHostConfiguration defaults;
    const auto configuration = HSHostConfiguration::loadFromBundle();
    // Without a configuration, the plugin map, settings and whitelist stay as constructed, and
    // whitelist_ stays null.
    if (configuration) {
        bridge_->setPluginsMap(configuration->pluginsMap);
        startupPluginNames_ = configuration->startupPluginNames;
        whitelist_ = std::make_unique<HSWhitelist>(configuration->whitelistHosts);
        settings_ = HSSettings(configuration->settings);
        // The registry is emptied once the configured map is in place.
        bridge_->removeAllPlugins();
    }
    const HSHostConfiguration& pages = configuration ? *configuration : defaults;
    startPage_ = std::make_unique<HSStartPage>(
        pages.wwwFolderName, pages.startPage, settings_, [this](const std::string& path) {
            // Captures this, so it must not run after the bridge is gone; the destructor resets
            // startPage_ before bridge_.
            return bridge_->commandDelegate().pathForResource(path);
        });
}

// ---- view load ---------------------------------------------------------------------

void HSViewController::setWebView(std::unique_ptr<platform::WebView> webView) {
    ownedWebView_ = std::move(webView);
    webView_ = ownedWebView_.get();
}

void HSViewController::setWebView(platform::WebView* webView) {
    // Drops any previously owned view, which destroys it.
    ownedWebView_.reset();
    webView_ = webView;
}

std::unique_ptr<platform::WebView> HSViewController::newWebView() {
    // With this default, viewDidLoad stops the program unless setWebView or a subclass supplies a
    // view.
    return nullptr;
}

std::filesystem::path HSViewController::pageLibraryPath() const {
    return platform::InstallPaths::pageLibrary();
}

void HSViewController::viewDidLoad() {
    const auto backup = settingForKey("BackupWebStorage");
    // A missing or non-string value becomes "cloud"; a string such as "local" is kept. This is why
    // the read below always finds a string.
    setSetting(backup && backup->is_string() ? *backup : platform::Json("cloud"),
               "BackupWebStorage");
    const std::string backupType = settingForKey("BackupWebStorage")->get<std::string>();
    // Before any page opens the web storage.
    HSLocalStorage::fixupDatabaseLocationsWithBackupType(backupType);

    // A view given through setWebView takes precedence; newWebView is asked only when there is
    // none.
    if (!webView_) setWebView(newWebView());
    if (!webView_) platform::fatal("HSViewController: no web view to load the page in.");

    // The tracker is built with this host, so its filtered callbacks arrive at shouldStartLoad and
    // the did* methods below.
    webViewDelegate_ = std::make_unique<HSWebViewDelegate>(this);
    webView_->setDelegate(webViewDelegate_.get());
    // The batch itself, posted to the message handler: the fastest of the page's signals.
    bridge_->listenForScriptMessages(*webView_);
    // Pages from files may request file: URLs; the guard keeps them in the app's folders.
    // It goes first so that the bridge's filter, registered next, is asked before it.
    HSLocalFileGuard::install();
    HSURLProtocol::registerViewController(this);
    // Set only after registering, so the destructor unregisters exactly when registration
    // happened.
    registeredWithFilter_ = true;
    // WebSockets never pass the request filter: the web view itself refuses the ones the
    // whitelist does not allow.
    if (const auto allowed = whitelist_ ? whitelist_->webSocketURLPatterns() : std::nullopt)
        webView_->restrictWebSockets(*allowed);
    const auto webViewSettings = HSWebViewSettings::fromPreferences(settings_);
    HSWebViewSetup::apply(webViewSettings, *webView_);
    HSWebViewSetup::installPageScripts(webViewSettings, *webView_, bridge_->pluginsMap(),
                                       pageLibraryPath());
    // The system is newer than the one whose web view backed up its own storage, so only
    // "local" asks for the plugin.
    if (backupType == "local") {
        registerPlugin(std::make_unique<HSLocalStorage>(webView_), "HSLocalStorage");
    }
    // The start page is asked for first, so that WebKit starts the page's process while
    // the start-up plugins start: nothing of the page reaches the bridge or the plugins
    // before this function has returned to the main loop.
    startPage_->loadUnderUserAgentLock(*webView_, [this] { return userAgent(); });
    plugins_->startPlugins(startupPluginNames_);
    // The open-URL plugin is registered after the start-up plugins have started.
    registerPlugin(std::make_unique<HSHandleOpenURL>(webView_), "HSHandleOpenURL");
}

// ---- navigation policy and page load events ------------------------------------------

bool HSViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                       platform::NavigationType type, bool) {
    const std::string& url = request.url;
    // A navigation the bridge consumes as its own signal never reaches the plugins or the policy.
    if (bridge_->handleNavigation(url)) return false;
    if (plugins_->overridesLoad(request, type)) return false;

    using Decision = HSNavigationPolicy::Decision;
    switch (HSNavigationPolicy(whitelist_.get()).decide(url, startPage_->loadFromString())) {
        case Decision::Allow:
            return true;
        case Decision::AllowInMemoryPage:
            // Consumes the in-memory page flag, so the next navigation is decided without it.
            startPage_->takeLoadFromString();
            return true;
        case Decision::Refuse:
            return false;
        case Decision::OpenElsewhere:
            break;
    }
    // A URL the web view may not load is offered to an external application. When none takes it, a
    // notification lets plugins handle it. The web view is refused in either case.
    if (!openURLInApplication(url)) {
        platform::NotificationCenter::defaultCenter().post(kHSPluginHandleOpenURLNotification, this,
                                                           url);
    }
    return false;
}

bool HSViewController::openURLInApplication(const std::string& url) {
    return platform::ExternalApps::openURL(url);
}

void HSViewController::didStartLoad(platform::WebView& view) {
    platform::log("Resetting plugins due to page load.");
    bridge_->pageDidStartLoad();
    platform::NotificationCenter::defaultCenter().post(kHSPluginResetNotification, &view, &view);
}

void HSViewController::didFinishLoad(platform::WebView& view) {
    platform::logf("Finished load of: %@", view.currentURL());
    // The start page learns of the finish before observers of the notification do.
    startPage_->didFinishLoad();
    platform::NotificationCenter::defaultCenter().post(kHSPageDidLoadNotification, &view, &view);
}

void HSViewController::didFailLoad(platform::WebView&, const platform::WebError& failure) {
    startPage_->didFailLoad(failure);
}

bool HSViewController::didReceiveMemoryWarning() {
    return plugins_->didReceiveMemoryWarning();
}

// ---- plugin registry -----------------------------------------------------------------

HSPlugin* HSViewController::registerPlugin(std::unique_ptr<HSPlugin> plugin,
                                           const std::string& className) {
    return bridge_->registerPlugin(std::move(plugin), className);
}

HSPlugin* HSViewController::registerPluginWithPluginName(std::unique_ptr<HSPlugin> plugin,
                                                         const std::string& pluginName) {
    return bridge_->registerPluginWithPluginName(std::move(plugin), pluginName);
}

const std::map<std::string, std::string>& HSViewController::pluginsMap() const {
    return bridge_->pluginsMap();
}

// ---- identity, user agent and pages -----------------------------------------------------

std::int64_t HSViewController::identityNumber() const {
    return HSURLProtocol::identityNumberOf(*this);
}

std::string HSViewController::userAgent() const {
    // Computed once and cached in the mutable userAgent_, so a later setBaseUserAgent has no
    // effect. For example, base "Agent/1.0" and identity 3 give "Agent/1.0 (3)"; with no base and
    // no web view the result is " (3)".
    if (!userAgent_) {
        const std::string base = baseUserAgent_ ? *baseUserAgent_
                                 : webView_     ? HSUserAgentUtil::originalUserAgent(*webView_)
                                                : std::string();
        userAgent_ = platform::format("%@ (%lld)", base, identityNumber());
    }
    return *userAgent_;
}

std::string HSViewController::wwwFolderName() const {
    return startPage_->wwwFolderName();
}

std::int64_t HSViewController::userAgentLockToken() const {
    return startPage_->userAgentLockToken();
}

void HSViewController::javascriptAlert(const std::string& text) {
    // The text is escaped for a single-quoted script string, so quotes in it cannot end the
    // literal.
    bridge_->commandDelegate().evalJs(
        platform::format("alert('%@');", hs_escapedForScriptString(text)));
}

// ---- orientation -------------------------------------------------------------------------

const std::vector<long>& HSViewController::supportedOrientations() const {
    return rotation_->supportedOrientations();
}

bool HSViewController::supportsOrientation(long orientation) const {
    return rotation_->supportsOrientation(orientation);
}

void HSViewController::shouldAutorotateToInterfaceOrientation(long orientation,
                                                              std::function<void(bool)> answer) {
    // webView_ is dereferenced without a check, so these answers need a view, which exists only
    // from viewDidLoad on.
    rotation_->shouldAutorotateToInterfaceOrientation(*webView_, orientation, std::move(answer));
}

void HSViewController::supportedInterfaceOrientations(std::function<void(unsigned mask)> answer) {
    rotation_->supportedInterfaceOrientations(*webView_, std::move(answer));
}
