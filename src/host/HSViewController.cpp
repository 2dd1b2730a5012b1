#include "host/HSViewController.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "bridge/HSBridge.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandQueue.h"
#include "bridge/HSHandleOpenURL.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSScriptEscaping.h"
#include "bridge/HSTimer.h"
#include "bridge/HSURLProtocol.h"
#include "bridge/HSWhitelist.h"
#include "host/HSConfigParser.h"
#include "host/HSConsoleCapture.h"
#include "host/HSLoadOverrider.h"
#include "host/HSLocalFileGuard.h"
#include "host/HSLocalStorage.h"
#include "host/HSPreferences.h"
#include "host/HSUserAgentUtil.h"
#include "host/HSWebViewDelegate.h"
#include "platform/AppFolders.h"
#include "platform/ExternalApps.h"
#include "platform/InstallPaths.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/URL.h"
#include "platform/URLSchemeHandler.h"

namespace {

// How long the start page's server may stay silent before the load counts as failed.
constexpr double kStartPageTimeoutSeconds = 20;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string fileURLForPath(const std::string& path) {
    return "file://" + platform::URL::percentEscape(path, platform::URL::kPathAllowed);
}

// Why a start page found in the bundle cannot be shown, or "" when it can: the web view
// would show nothing at all for a file it may not read, and the file guard refuses one
// that a link places outside the app folder.
std::string whyUnreadable(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    const auto bundle = std::filesystem::canonical(platform::AppFolders::bundlePath(), ec);
    if (ec || real.empty()) return ec ? ec.message() : "no such file";
    const auto [bundleEnd, _] =
        std::mismatch(bundle.begin(), bundle.end(), real.begin(), real.end());
    if (bundleEnd != bundle.end()) return "it leads outside the app folder";
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? std::string() : "not a regular file";
}

// Whether two URLs name the same document, whatever their query and fragment and however
// their paths are written: the web view reports URLs with "." and ".." resolved.
bool isSameDocument(const std::string& a, const std::string& b) {
    const auto x = platform::URL::parse(a);
    const auto y = platform::URL::parse(b);
    if (!x || !y) return a.rfind(b, 0) == 0;
    auto normalPath = [](const platform::URL& url) {
        return std::filesystem::path(url.path()).lexically_normal();
    };
    return x->scheme() == y->scheme() && x->host() == y->host() && x->port() == y->port() &&
           normalPath(*x) == normalPath(*y);
}

}  // namespace

HSViewController::HSViewController() : lifeline_(std::make_shared<HSViewController*>(this)) {
    sharedInitialisation();
}

HSViewController::~HSViewController() {
    *lifeline_ = nullptr;
    if (registeredWithFilter_) HSURLProtocol::unregisterViewController(this);
    platform::NotificationCenter::defaultCenter().removeOwner(this);
    if (webView_) webView_->setDelegate(nullptr);
    releaseUserAgentLock();
    bridge_.reset();
}

// ---- initialisation ----------------------------------------------------------------

void HSViewController::sharedInitialisation() {
    if (initialized_) return;
    bridge_ = std::make_unique<HSBridge>(*this);
    subscribeToApplicationEvents();
    supportedOrientations_ =
        parseInterfaceOrientations(platform::AppFolders::infoDictionary().value(
            "UISupportedInterfaceOrientations", platform::Json::array()));
    printVersion();
    printMultitaskingInfo();
    initialized_ = true;
    loadSettings();
}

void HSViewController::printVersion() const {
    platform::logf("Hybrid shell native platform version %@ is starting.",
                   platform::format("%d.%d.%d", 3, 8, 0));
}

void HSViewController::printMultitaskingInfo() const {
    const auto& info = platform::AppFolders::infoDictionary();
    const auto exits = info.find("UIApplicationExitsOnSuspend");
    const bool exitsOnSuspend = exits != info.end() && preferenceBool(*exits);
    // A desktop always keeps applications running in the background.
    platform::logf("Multi-tasking -> Device: %@, App: %@", "YES", exitsOnSuspend ? "NO" : "YES");
}

void HSViewController::loadSettings() {
    const auto config = platform::AppFolders::pathForResource("config", "xml");
    if (!config) {
        platform::fatal(
            "ERROR: config.xml does not exist. Please add config.xml to the application bundle.");
    }
    HSConfigParser parser;
    if (!parser.parseContentsOfFile(config->string())) return;
    bridge_->setPluginsMap(parser.pluginsDict());
    startupPluginNames_ = parser.startupPluginNames();
    // The file plugin serves the pages' hsfile: loads (<img>, fetch), so it starts with
    // the app, not at the page's first call to it.
    for (const auto& [service, className] : parser.pluginsDict()) {
        if (className == "HSFile" &&
            std::find(startupPluginNames_.begin(), startupPluginNames_.end(), service) ==
                startupPluginNames_.end())
            startupPluginNames_.push_back(service);
    }
    whitelist_ = std::make_unique<HSWhitelist>(parser.whitelistHosts());
    // Built from the sorted, unique keys in one go: inserting them one by one into the
    // ordered dictionary would search it each time, quadratic in the preferences.
    settings_ = platform::Json(parser.settings());
    wwwFolderName_ = "www";
    startPage_ = parser.startPage().value_or("index.html");
    bridge_->removeAllPlugins();
}

void HSViewController::subscribeToApplicationEvents() {
    auto& center = platform::NotificationCenter::defaultCenter();
    auto on = [&](const char* name, auto handler) {
        center.addObserver(
            name, nullptr, [handler](const platform::Notification& n) { handler(n); }, this);
    };
    // Leaving the foreground must reach the page before the application stops running,
    // so those two are evaluated at once; the others wait for the next main-loop pass.
    on(platform::kApplicationWillResignActive, [this](const platform::Notification&) {
        bridge_->commandDelegate().evalJs("hybrid.fireDocumentEvent('resign');", false);
    });
    on(platform::kApplicationDidEnterBackground, [this](const platform::Notification&) {
        bridge_->commandDelegate().evalJs("hybrid.fireDocumentEvent('pause', null, true);", false);
    });
    on(platform::kApplicationWillEnterForeground, [this](const platform::Notification&) {
        bridge_->commandDelegate().evalJs("hybrid.fireDocumentEvent('resume');");
    });
    on(platform::kApplicationDidBecomeActive, [this](const platform::Notification&) {
        bridge_->commandDelegate().evalJs("hybrid.fireDocumentEvent('active');");
    });
    on(platform::kApplicationWillTerminate,
       [this](const platform::Notification&) { onAppWillTerminate(); });
    on(platform::kApplicationDidReceiveMemoryWarning,
       [this](const platform::Notification&) { didReceiveMemoryWarning(); });
    on(kHSPageDidLoadNotification, [this](const platform::Notification& n) { onPageDidLoad(n); });
}

// ---- view load ---------------------------------------------------------------------

void HSViewController::setWebView(std::unique_ptr<platform::WebView> webView) {
    ownedWebView_ = std::move(webView);
    webView_ = ownedWebView_.get();
}

void HSViewController::setWebView(platform::WebView* webView) {
    ownedWebView_.reset();
    webView_ = webView;
}

std::unique_ptr<platform::WebView> HSViewController::newWebView() {
    return nullptr;
}

void HSViewController::viewDidLoad() {
    const auto backup = settingForKey("BackupWebStorage");
    setSetting(backup && backup->is_string() ? *backup : platform::Json("cloud"),
               "BackupWebStorage");
    const std::string backupType = settingForKey("BackupWebStorage")->get<std::string>();
    // Before any page opens the web storage.
    HSLocalStorage::fixupDatabaseLocationsWithBackupType(backupType);

    if (!webView_) setWebView(newWebView());
    if (!webView_) platform::fatal("HSViewController: no web view to load the page in.");

    webViewDelegate_ = std::make_unique<HSWebViewDelegate>(this);
    webView_->setDelegate(webViewDelegate_.get());
    // The batch itself, posted to the message handler: the fastest of the page's signals.
    bridge_->listenForScriptMessages(*webView_);
    // Pages from files may request file: URLs; the guard keeps them in the app's folders.
    // It goes first so that the bridge's filter, registered next, is asked before it.
    HSLocalFileGuard::install();
    HSURLProtocol::registerViewController(this);
    registeredWithFilter_ = true;
    // WebSockets never pass the request filter: the web view itself refuses the ones the
    // whitelist does not allow.
    if (const auto allowed = whitelist_ ? whitelist_->webSocketURLPatterns() : std::nullopt)
        webView_->restrictWebSockets(*allowed);
    applyPreferences();
    injectServiceNames();
    captureConsole();
    injectPageLibrary();
    // The system is newer than the one whose web view backed up its own storage, so only
    // "local" asks for the plugin.
    if (backupType == "local") {
        registerPlugin(std::make_unique<HSLocalStorage>(webView_), "HSLocalStorage");
    }
    startPlugins();

    auto openURL = std::make_unique<HSHandleOpenURL>(webView_);
    registerPlugin(std::move(openURL), "HSHandleOpenURL");

    pendingAppUrl_ = appUrl();
    // Only pages of the start page's origin read the app's schemes across origins.
    if (pendingAppUrl_) platform::URLSchemeRegistry::setAppPageURL(*pendingAppUrl_);
    HSUserAgentUtil::acquireLock([life = lifeline_](std::int64_t token) {
        if (HSViewController* self = *life) {
            self->loadStartPage(token);
        } else {
            HSUserAgentUtil::releaseLock(token);
        }
    });
}

void HSViewController::applyPreferences() {
    auto setting = [this](const char* key) { return settingForKey(key); };
    auto flag = [&](const char* key, bool fallback) {
        const auto value = setting(key);
        return value ? preferenceBool(*value) : fallback;
    };
    auto& view = *webView_;
    // The bridge's request form from a page loaded from files is a file: request; the
    // web view refuses those to file: pages unless they may read files, as the pages of
    // the platform we stand in for may.
    view.applySetting("AllowFileAccessFromFileURLs", true);
    view.applySetting("ScalesPageToFit", flag("EnableViewportScale", false));
    if (flag("AllowInlineMediaPlayback", false))
        view.applySetting("AllowInlineMediaPlayback", true);
    if (!flag("MediaPlaybackRequiresUserAction", true)) {
        view.applySetting("MediaPlaybackRequiresUserAction", false);
    }

    bool bounceOff = false;
    if (const auto disallow = setting("DisallowOverscroll")) {
        bounceOff = preferenceBool(*disallow);
    } else if (const auto bounce = setting("UIWebViewBounce")) {
        bounceOff = !preferenceBool(*bounce);
    }
    if (bounceOff) view.applySetting("Bounces", false);

    const auto deceleration = setting("UIWebViewDecelerationSpeed");
    const bool fast = deceleration && deceleration->is_string() && *deceleration == "fast";
    if (!fast) view.applySetting("DecelerationRate", "normal");

    view.applySetting("KeyboardDisplayRequiresUserAction",
                      flag("KeyboardDisplayRequiresUserAction", true));
    view.applySetting("SuppressesIncrementalRendering",
                      flag("SuppressesIncrementalRendering", false));
    const auto gap = setting("GapBetweenPages");
    view.applySetting("GapBetweenPages", gap ? preferenceNumber(*gap) : 0.0);
    const auto length = setting("PageLength");
    view.applySetting("PageLength", length ? preferenceNumber(*length) : 0.0);
    const auto breaking = setting("PaginationBreakingMode");
    view.applySetting("PaginationBreakingMode",
                      paginationBreakingMode(breaking ? *breaking : platform::Json("page")));
    const auto mode = setting("PaginationMode");
    view.applySetting("PaginationMode",
                      paginationMode(mode ? *mode : platform::Json("unpaginated")));

    view.applySetting("InspectorEnabled", flag("InspectorEnabled", false));
    // Without the preference the page's own background shows (white, or what its colour
    // scheme asks for).
    if (const auto background = setting("BackgroundColor")) {
        if (const auto colour = preferenceColor(*background)) {
            view.setBackgroundColor(*colour);
        } else {
            platform::logf(
                "BackgroundColor '%@' is not a colour (#rrggbb or #rrggbbaa); the page's own "
                "background stays.",
                background->is_string() ? background->get<std::string>() : background->dump());
        }
    }
}

void HSViewController::injectServiceNames() {
    // The page library's modules call only the services the app maps (a service asked
    // for that is not mapped logs an error): they read the names here, before they run.
    platform::Json names = platform::Json::array();
    for (const auto& [service, className] : bridge_->pluginsMap()) names.push_back(service);
    webView_->addUserScript("window.__hybridServices = " + names.dump() + ";");
}

void HSViewController::captureConsole() {
    const auto enabled = settingForKey("ConsoleLog");
    if (enabled && !preferenceBool(*enabled)) return;
    HSConsoleCapture::install(*webView_);
}

std::filesystem::path HSViewController::pageLibraryPath() const {
    return platform::InstallPaths::pageLibrary();
}

void HSViewController::injectPageLibrary() {
    const auto inject = settingForKey("InjectPageLibrary");
    if (inject && !preferenceBool(*inject)) return;
    const std::filesystem::path path = pageLibraryPath();
    std::ifstream in(path, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) source.clear();
    if (source.empty()) {
        platform::logf("WARNING: page library not found at '%@'; pages must load their own.",
                       path.string());
        return;
    }
    webView_->addUserScript(source);
}

void HSViewController::startPlugins() {
    if (startupPluginNames_.empty()) return;
    HSTimer::start("TotalPluginStartup");
    for (const auto& name : startupPluginNames_) {
        HSTimer::start(name);
        getCommandInstance(name);
        HSTimer::stop(name);
    }
    HSTimer::stop("TotalPluginStartup");
}

void HSViewController::loadStartPage(std::int64_t lockToken) {
    userAgentLockToken_ = lockToken;
    HSUserAgentUtil::setUserAgent(userAgent(), userAgentLockToken_);
    webView_->setCustomUserAgent(userAgent());

    if (pendingAppUrl_) {
        platform::URLRequest request;
        request.url = *pendingAppUrl_;
        request.mainDocumentURL = *pendingAppUrl_;
        request.timeoutInterval = kStartPageTimeoutSeconds;
        webView_->loadRequest(request);
        return;
    }
    const std::string message =
        startPageProblem_.empty()
            ? platform::format("ERROR: Start Page at '%@/%@' was not found.", wwwFolderName_,
                               startPage_)
            : platform::format("ERROR: Start Page at '%@/%@' cannot be read (%@).", wwwFolderName_,
                               startPage_, startPageProblem_);
    platform::log(message);
    if (errorUrl()) {
        loadErrorPage(message);
    } else {
        webView_->loadHTMLString(
            platform::format("<html><body> %@ </body></html>", platform::htmlEscaped(message)), "");
    }
}

void HSViewController::loadErrorPage(const std::string& message) {
    const auto error = errorUrl();
    if (!error) return;
    const std::string url = *error + "?error=" + platform::URL::percentEscape(message);
    platform::URLRequest request;
    request.url = url;
    request.mainDocumentURL = url;
    webView_->loadRequest(request);
    platform::log(url);
}

// ---- start page and error page -------------------------------------------------------

std::optional<std::string> HSViewController::appUrl() {
    if (contains(startPage_, "://")) return startPage_;
    if (contains(wwwFolderName_, "://")) {
        return platform::format("%@/%@", wwwFolderName_, startPage_);
    }
    const auto suffixAt = startPage_.find_first_of("?#");
    const std::string relative = startPage_.substr(0, suffixAt);
    const auto decoded = platform::URL::percentUnescape(relative);
    const auto path = decoded ? bridge_->commandDelegate().pathForResource(*decoded) : std::nullopt;
    startPageProblem_ = path ? whyUnreadable(*path) : std::string();
    if (!path || !startPageProblem_.empty()) {
        loadFromString_ = true;
        return std::nullopt;
    }
    std::string url = fileURLForPath(*path);
    if (suffixAt != std::string::npos) {
        // Resolved against the file's URL, so query and fragment stay part of it.
        const auto base = platform::URL::parse(url);
        const auto resolved = base ? base->resolve(startPage_.substr(suffixAt)) : std::nullopt;
        if (resolved) url = resolved->string();
    }
    return url;
}

std::optional<std::string> HSViewController::errorUrl() const {
    const auto setting = settingForKey("ErrorUrl");
    if (!setting || !setting->is_string()) return std::nullopt;
    const std::string value = setting->get<std::string>();
    if (contains(value, "://")) return value;
    const auto path = bridge_->commandDelegate().pathForResource(value);
    if (!path) return std::nullopt;
    return fileURLForPath(*path);
}

// ---- navigation policy and page load events ------------------------------------------

bool HSViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                       platform::NavigationType type, bool) {
    const std::string& url = request.url;
    if (bridge_->handleNavigation(url)) return false;

    for (const auto& [name, plugin] : bridge_->plugins()) {
        auto* overrider = dynamic_cast<HSLoadOverrider*>(plugin.get());
        if (overrider && overrider->shouldOverrideLoadWithRequest(request, type)) return false;
    }

    const std::string scheme = platform::URL::peekScheme(url).value_or("");
    if (scheme == "file") return true;
    if (loadFromString_) {
        loadFromString_ = false;
        return true;
    }
    if (scheme == "tel" || scheme == "data") return true;
    if (scheme == "about") return false;
    if (!whitelist_ || whitelist_->schemeIsAllowed(scheme)) return URLisAllowed(url);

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
    releaseUserAgentLock();
    platform::NotificationCenter::defaultCenter().post(kHSPageDidLoadNotification, &view, &view);
}

void HSViewController::didFailLoad(platform::WebView&, const platform::WebError& failure) {
    releaseUserAgentLock();
    const std::string message =
        platform::format("Failed to load webpage with error: %@", failure.description);
    platform::log(message);
    // An error page that fails to load itself would otherwise be retried for ever.
    const auto error = errorUrl();
    if (error && isSameDocument(failure.failingURL, *error)) return;
    loadErrorPage(message);
}

void HSViewController::releaseUserAgentLock() {
    HSUserAgentUtil::releaseLock(userAgentLockToken_);
}

bool HSViewController::URLisAllowed(const std::string& url) const {
    return !whitelist_ || whitelist_->URLIsAllowed(url);
}

// ---- plugin registry -----------------------------------------------------------------

HSCommandDelegateImpl* HSViewController::commandDelegateImpl() const {
    return &bridge_->commandDelegate();
}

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

// ---- settings and identity -------------------------------------------------------------

std::optional<platform::Json> HSViewController::settingForKey(const std::string& key) const {
    const auto found = settings_.find(platform::asciiLowercase(key));
    if (found == settings_.end()) return std::nullopt;
    return *found;
}

void HSViewController::setSetting(const platform::Json& value, const std::string& key) {
    settings_[platform::asciiLowercase(key)] = value;
}

std::int64_t HSViewController::identityNumber() const {
    return HSURLProtocol::identityNumberOf(*this);
}

std::string HSViewController::userAgent() const {
    if (!userAgent_) {
        const std::string base = baseUserAgent_ ? *baseUserAgent_
                                 : webView_     ? HSUserAgentUtil::originalUserAgent(*webView_)
                                                : std::string();
        userAgent_ = platform::format("%@ (%lld)", base, identityNumber());
    }
    return *userAgent_;
}

// ---- helpers of the application --------------------------------------------------------

void HSViewController::javascriptAlert(const std::string& text) {
    bridge_->commandDelegate().evalJs(
        platform::format("alert('%@');", hs_escapedForScriptString(text)));
}

std::string HSViewController::applicationDocumentsDirectory() {
    return platform::AppFolders::documentsPath().string();
}

std::optional<std::string> HSViewController::appURLScheme() {
    const auto& info = platform::AppFolders::infoDictionary();
    const auto types = info.find("CFBundleURLTypes");
    if (types == info.end() || !types->is_array() || types->empty()) return std::nullopt;
    const auto& first = (*types)[0];
    if (!first.is_object()) return std::nullopt;
    const auto schemes = first.find("CFBundleURLSchemes");
    if (schemes == first.end() || !schemes->is_array() || schemes->empty() ||
        !(*schemes)[0].is_string()) {
        return std::nullopt;
    }
    return (*schemes)[0].get<std::string>();
}

platform::Json HSViewController::getBundlePlist(const std::string& name) {
    const auto path = platform::AppFolders::pathForResource(name, "json");
    if (!path) return platform::Json::object();
    std::ifstream in(*path);
    auto value = platform::Json::parse(in, nullptr, false);
    return value.is_discarded() ? platform::Json::object() : value;
}

void HSViewController::onAppWillTerminate() {
    std::error_code ec;
    const auto tmp = platform::AppFolders::tmpPath();
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
        std::error_code removeError;
        std::filesystem::remove_all(entry.path(), removeError);
        if (removeError) {
            platform::logf("Failed to delete: %@ (error: %@)", entry.path().string(),
                           removeError.message());
        }
    }
}

bool HSViewController::didReceiveMemoryWarning() {
    bool pending = false;
    for (const auto& [className, plugin] : bridge_->plugins()) {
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

// ---- legacy open-URL delivery ------------------------------------------------------------

void HSViewController::processOpenUrl(const std::string& url) {
    if (!webView_) {
        openURL_ = url;
        return;
    }
    webView_->evaluateScript("document.readyState", [life = lifeline_, url](const std::string& s) {
        HSViewController* self = *life;
        if (!self) return;
        if (s == "loaded" || s == "complete") {
            self->deliverOpenUrl(url);
        } else {
            self->openURL_ = url;
        }
    });
}

void HSViewController::deliverOpenUrl(const std::string& url) {
    webView_->evaluateScript(
        platform::format("if (typeof handleOpenURL === 'function') { handleOpenURL(\"%@\");}",
                         hs_escapedForScriptString(url)),
        {});
}

void HSViewController::onPageDidLoad(const platform::Notification& notification) {
    if (notification.sender != webView_ || !openURL_) return;
    const std::string url = *openURL_;
    openURL_.reset();
    deliverOpenUrl(url);
}

// ---- orientation -------------------------------------------------------------------------

std::vector<long> HSViewController::parseInterfaceOrientations(const platform::Json& names) {
    std::vector<long> result;
    if (names.is_array()) {
        for (const auto& name : names) {
            if (!name.is_string()) continue;
            if (name == "UIInterfaceOrientationPortrait")
                result.push_back(Portrait);
            else if (name == "UIInterfaceOrientationPortraitUpsideDown")
                result.push_back(PortraitUpsideDown);
            else if (name == "UIInterfaceOrientationLandscapeRight")
                result.push_back(LandscapeRight);
            else if (name == "UIInterfaceOrientationLandscapeLeft")
                result.push_back(LandscapeLeft);
        }
    }
    if (result.empty()) result.push_back(Portrait);
    return result;
}

long HSViewController::mapIosOrientationToJsOrientation(long orientation) {
    switch (orientation) {
        case PortraitUpsideDown:
            return 180;
        case LandscapeRight:
            return 90;
        case LandscapeLeft:
            return -90;
        default:
            return 0;
    }
}

bool HSViewController::supportsOrientation(long orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

void HSViewController::shouldAutorotateToInterfaceOrientation(long orientation,
                                                              std::function<void(bool)> answer) {
    const std::string script = platform::format(
        "window.shouldRotateToOrientation && window.shouldRotateToOrientation(%ld);",
        mapIosOrientationToJsOrientation(orientation));
    webView_->evaluateScript(script, [life = lifeline_, orientation,
                                      answer = std::move(answer)](const std::string& result) {
        HSViewController* self = *life;
        if (!result.empty()) {
            answer(preferenceBool(result));
        } else {
            answer(self && self->supportsOrientation(orientation));
        }
    });
}

void HSViewController::supportedInterfaceOrientations(std::function<void(unsigned mask)> answer) {
    struct Tally {
        unsigned mask = 0;
        int answered = 0;
        std::function<void(unsigned)> answer;
    };
    auto tally = std::make_shared<Tally>();
    tally->answer = std::move(answer);
    for (long o = Portrait; o <= LandscapeLeft; ++o) {
        shouldAutorotateToInterfaceOrientation(o, [tally, o](bool accepted) {
            if (accepted) tally->mask |= 1u << o;
            if (++tally->answered == 4) tally->answer(tally->mask);
        });
    }
}
