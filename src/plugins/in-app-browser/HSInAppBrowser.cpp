#include "plugins/in-app-browser/HSInAppBrowser.h"

#include <regex>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "host/HSUserAgentUtil.h"
#include "platform/HostScreen.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/URL.h"

namespace {

constexpr const char* kIframeBridge =
    "(function(d){var e = _hsIframeBridge = d.createElement('iframe');e.style.display='none';"
    "d.body.appendChild(e);})(document)";

constexpr const char* kScriptCodeWithAnswer =
    "_hsIframeBridge.src='hs-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
constexpr const char* kScriptFileWithAnswer =
    "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
    "_hsIframeBridge.src='hs-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* kScriptFile =
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleCodeWithAnswer =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
    "_hsIframeBridge.src='hs-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* kStyleCode =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleFileWithAnswer =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
    "c.href = %%@; c.onload = function() { _hsIframeBridge.src='hs-iab://%@'; }; "
    "d.body.appendChild(c); })(document)";
constexpr const char* kStyleFile =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
    "c.href = %@; d.body.appendChild(c); })(document)";

// One printf-style pass over a template: "%%" becomes "%", the first "%@" the value.
std::string formatOnce(const std::string& templ, const std::string& value) {
    // Scans left to right, so in "%%@" the "%%" is consumed first and the "@" is copied as it is.
    // Only the first free "%@" is replaced, a later "%@" is kept, and a lone "%" at the end is
    // copied.
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '%' && i + 1 < templ.size()) {
            if (templ[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (templ[i + 1] == '@' && !used) {
                out += value;
                used = true;
                ++i;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

// Doubles each "%" in the value, so the second formatOnce pass turns "%%" back into "%" and the
// value cannot add a "%@" of its own.
std::string escapedPercents(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

// lifeline_ holds a pointer back to this plugin. Lambdas copy the shared pointer and read it when
// they run, never this directly.
HSInAppBrowser::HSInAppBrowser(platform::WebView* webView)
    : HSPlugin(webView), lifeline_(std::make_shared<HSInAppBrowser*>(this)) {
    registerAction("open", &HSInAppBrowser::open);
    registerAction("close", &HSInAppBrowser::close);
    registerAction("show", &HSInAppBrowser::show);
    registerAction("injectScriptCode", &HSInAppBrowser::injectScriptCode);
    registerAction("injectScriptFile", &HSInAppBrowser::injectScriptFile);
    registerAction("injectStyleCode", &HSInAppBrowser::injectStyleCode);
    registerAction("injectStyleFile", &HSInAppBrowser::injectStyleFile);
}

HSInAppBrowser::~HSInAppBrowser() {
    *lifeline_ = nullptr;
    if (window_) {
        // The delegate is detached before dismissal so the window cannot call back into a plugin
        // being destroyed.
        window_->setNavigationDelegate(nullptr);
        window_->window().dismiss();
        window_.reset();
    }
}

void HSInAppBrowser::registerClass() {
    HSPluginRegistry::shared().registerClass<HSInAppBrowser>("HSInAppBrowser");
}

// A new page of the host closes the window; without one there is nothing to say.
void HSInAppBrowser::onReset() {
    if (window_) closeWindow();
}

bool HSInAppBrowser::isBrowserCallbackId(const std::string& id) {
    // Accepts only "InAppBrowser" followed by 1 to 10 digits as the whole string, e.g.
    // "InAppBrowser7" but not "InAppBrowser" or "xInAppBrowser7". The regex is built once.
    static const std::regex pattern("^InAppBrowser[0-9]{1,10}$");
    return std::regex_match(id, pattern);
}

void HSInAppBrowser::send(platform::Json message, bool ok, bool keepCallback) {
    HSCommandDelegate* delegate = commandDelegate();
    // After browserExit resets callbackId_, every later window event is dropped here.
    if (!delegate || !callbackId_) return;
    HSPluginResult result(ok ? HSPluginResultStatus::Ok : HSPluginResultStatus::Error,
                          std::move(message));
    result.setKeepCallbackAsBool(keepCallback);
    delegate->sendPluginResult(result, callbackId_);
}

// ---- actions -----------------------------------------------------------------------------

void HSInAppBrowser::open(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    // Each open replaces the stored callback id, so events from the window go to the most recent
    // open call.
    callbackId_ = command.callbackId();
    const platform::Json& args = command.arguments();
    if (args.empty() || !args[0].is_string()) {
        HSPluginResult result = HSPluginResult::resultWithStatusMessageAsString(
            HSPluginResultStatus::Error, "incorrect number of arguments");
        // Even the argument error keeps the callback open, like the success reply below, which
        // keeps it for the window's later events.
        result.setKeepCallbackAsBool(true);
        delegate->sendPluginResult(result, command.callbackId());
        return;
    }
    const std::string text = args[0].get<std::string>();
    std::string target = args.size() > 1 && args[1].is_string() ? args[1].get<std::string>() : "";
    if (target.empty()) target = "_self";
    const std::string optionsText =
        args.size() > 2 && args[2].is_string() ? args[2].get<std::string>() : "";

    std::string url = text;
    const platform::WebView* host = webView();
    // A relative link is resolved against the host page's current URL. When neither parsing nor
    // resolution works, url stays the text as given.
    const auto base = host ? platform::URL::parse(host->currentURL()) : std::nullopt;
    if (const auto resolved = base ? base->resolve(text) : platform::URL::parse(text)) {
        url = resolved->string();
    }
    // A URL whose host equals kAppStoreHost always goes to the system, whatever target was asked
    // for.
    if (const auto parsed = platform::URL::parse(url); parsed && parsed->host() == kAppStoreHost) {
        target = "_system";
    }

    if (target == "_self") {
        // "_self" loads in the host view only for whitelisted URLs; anything else falls back to
        // the browser window.
        if (delegate->URLIsWhitelisted(url) && webView()) {
            platform::URLRequest request;
            request.url = url;
            request.mainDocumentURL = url;
            webView()->loadRequest(request);
        } else {
            openInInAppBrowser(url, HSInAppBrowserOptions::parseOptions(optionsText));
        }
    } else if (target == "_system") {
        openInSystem(url);
    } else {
        openInInAppBrowser(url, HSInAppBrowserOptions::parseOptions(optionsText));
    }
    HSPluginResult result = HSPluginResult::resultWithStatus(HSPluginResultStatus::Ok);
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(result, command.callbackId());
}

void HSInAppBrowser::openInSystem(const std::string& url) {
    platform::HostScreen* screen = platform::HostScreen::of(webView());
    // When the screen cannot open it, the URL is posted as kHSPluginHandleOpenURLNotification with
    // this plugin as sender.
    if (screen && screen->openInSystem(url)) return;
    platform::NotificationCenter::defaultCenter().post(kHSPluginHandleOpenURLNotification, this,
                                                       url);
}

void HSInAppBrowser::openInInAppBrowser(const std::string& url,
                                        const HSInAppBrowserOptions& options) {
    platform::HostScreen* screen = platform::HostScreen::of(webView());
    if (!screen) {
        platform::log("HSInAppBrowser: no screen to open a browser window on.");
        return;
    }
    // Runs now or after cookie clearing. Through lifeline_ it skips everything once the plugin is
    // gone, and it looks up screen and delegate afresh when it runs.
    auto proceed = [life = lifeline_, url, options] {
        HSInAppBrowser* self = *life;
        if (!self) return;
        platform::HostScreen* screen = platform::HostScreen::of(self->webView());
        HSCommandDelegate* delegate = self->commandDelegate();
        if (!screen || !delegate) return;
        // An existing window is reused; options are applied and the URL loaded on every open.
        if (!self->window_) {
            self->window_ = std::make_unique<HSInAppBrowserViewController>(
                screen->newBrowserWindow(), HSUserAgentUtil::originalUserAgent(*self->webView()),
                delegate->userAgent(), options);
            self->window_->setNavigationDelegate(self);
        }
        self->window_->applyOptions(options);
        self->window_->navigateTo(url);
        if (!options.hidden) self->presentWindow();
    };
    // clearcache wins when both flags are set. It passes false to clearCookies, clearsessioncache
    // passes true.
    if (options.clearcache) {
        screen->clearCookies(false, proceed);
    } else if (options.clearsessioncache) {
        screen->clearCookies(true, proceed);
    } else {
        proceed();
    }
}

void HSInAppBrowser::show(const HSInvokedUrlCommand&) {
    presentWindow();
}

void HSInAppBrowser::presentWindow() {
    if (!window_) {
        platform::log("Tried to show IAB after it was closed.");
        return;
    }
    // previousStatusBarStyle_ is -1 while the window is not shown; setting it to 0 here blocks a
    // second present until browserExit restores -1.
    if (previousStatusBarStyle_ != -1) {
        platform::log("Tried to show IAB while already shown");
        return;
    }
    previousStatusBarStyle_ = 0;  // a desktop has one status bar style
    // Presenting happens on a later main-loop pass; a window closed before then is skipped.
    platform::MainLoop::post([life = lifeline_] {
        HSInAppBrowser* self = *life;
        if (self && self->window_) self->window_->window().present();
    });
}

void HSInAppBrowser::close(const HSInvokedUrlCommand&) {
    closeWindow();
}

void HSInAppBrowser::closeWindow() {
    if (!window_) {
        platform::log("IAB.close() called but it was already closed.");
        return;
    }
    window_->close();
}

void HSInAppBrowser::browserExit() {
    if (callbackId_) {
        // The exit event is the last one on this callback: it is not kept, and callbackId_ is
        // reset.
        send({{"type", "exit"}}, true, false);
        callbackId_.reset();
    }
    // The window is dismissed and destroyed on a later pass: this may run inside its
    // own button handler.
    std::shared_ptr<HSInAppBrowserViewController> window(std::move(window_));
    window->setNavigationDelegate(nullptr);
    platform::MainLoop::post([window] { window->window().dismiss(); });
    previousStatusBarStyle_ = -1;
}

// ---- injection -----------------------------------------------------------------------------

void HSInAppBrowser::injectScriptCode(const HSInvokedUrlCommand& command) {
    // Passing no plain template means script code without a qualifying id is evaluated as given,
    // not wrapped.
    inject(command, kScriptCodeWithAnswer, nullptr);
}

void HSInAppBrowser::injectScriptFile(const HSInvokedUrlCommand& command) {
    inject(command, kScriptFileWithAnswer, kScriptFile);
}

void HSInAppBrowser::injectStyleCode(const HSInvokedUrlCommand& command) {
    inject(command, kStyleCodeWithAnswer, kStyleCode);
}

void HSInAppBrowser::injectStyleFile(const HSInvokedUrlCommand& command) {
    inject(command, kStyleFileWithAnswer, kStyleFile);
}

void HSInAppBrowser::inject(const HSInvokedUrlCommand& command, const char* withAnswer,
                            const char* without) {
    if (!window_) {
        platform::log("HSInAppBrowser: nothing to inject into, the window is closed.");
        return;
    }
    const platform::Json source = command.argumentAtIndex(0);
    if (!source.is_string()) {
        platform::log("HSInAppBrowser: inject needs a text argument.");
        return;
    }
    const auto& id = command.callbackId();
    // Only ids the private scheme can carry back get an answer; they go into the page's
    // script, so nothing else is let in.
    const bool answer = id && *id != "INVALID" && isBrowserCallbackId(*id);
    std::optional<std::string> wrapper;
    if (answer) {
        // First pass: the id fills the template's "%@" and "%%@" becomes the "%@" that
        // injectDeferredObject fills with the source.
        wrapper = formatOnce(withAnswer, escapedPercents(*id));
    } else if (without) {
        wrapper = without;
    }
    injectDeferredObject(source.get<std::string>(), wrapper);
}

void HSInAppBrowser::injectDeferredObject(const std::string& source,
                                          const std::optional<std::string>& wrapper) {
    platform::WebView& view = window_->webView();
    // The bridge iframe is injected once per page load; browserDidStartLoad clears the flag so a
    // new page gets its own.
    if (!injectedIframeBridge_) {
        injectedIframeBridge_ = true;
        view.evaluateScript(kIframeBridge, {});
    }
    if (!wrapper) {
        view.evaluateScript(source, {});
        return;
    }
    const std::string literal =
        platform::Json(source).dump(-1, ' ', false, platform::Json::error_handler_t::replace);
    view.evaluateScript(formatOnce(*wrapper, literal), {});
}

// ---- the window's events -------------------------------------------------------------------

bool HSInAppBrowser::browserShouldStartLoad(const platform::URLRequest& request) {
    const std::string& url = request.url;
    static constexpr std::string_view kScheme = "hs-iab://";
    if (url.size() >= kScheme.size() &&
        std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        const std::string rest = url.substr(kScheme.size());
        const auto slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        // Any other host under this scheme is let through as an ordinary load.
        if (!isBrowserCallbackId(host)) return true;
        std::string path = slash == std::string::npos ? "" : rest.substr(slash);
        if (const auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
        HSPluginResult result = HSPluginResult::resultWithStatusMessageAsArray(
            HSPluginResultStatus::Ok, platform::Json::array());
        if (path.size() >= 2) {
            const auto decoded = platform::URL::percentUnescape(path.substr(1));
            const platform::Json value =
                decoded ? platform::Json::parse(*decoded, nullptr, false) : platform::Json();
            if (decoded && !value.is_discarded() && value.is_array()) {
                result =
                    HSPluginResult::resultWithStatusMessageAsArray(HSPluginResultStatus::Ok, value);
            } else {
                result = HSPluginResult::resultWithStatus(HSPluginResultStatus::JsonError);
            }
        }
        if (HSCommandDelegate* delegate = commandDelegate())
            delegate->sendPluginResult(result, host);
        // Returning false stops the bridge load; the answer has gone to the id taken from the URL,
        // not to callbackId_.
        return false;
    }
    // loadstart is sent only for main-document loads, not for subframes such as the bridge iframe.
    if (callbackId_ && request.url == request.mainDocumentURL) {
        send({{"type", "loadstart"}, {"url", url}}, true, true);
    }
    return true;
}

void HSInAppBrowser::browserDidStartLoad() {
    injectedIframeBridge_ = false;
}

void HSInAppBrowser::browserDidFinishLoad(const std::string& currentURL) {
    // Kept callbacks let loadstop and loaderror keep reaching the open call until exit.
    send({{"type", "loadstop"}, {"url", currentURL}}, true, true);
}

void HSInAppBrowser::browserDidFailLoad(const std::string& currentURL,
                                        const platform::WebError& error) {
    // A failed load is sent with error status, yet the callback stays open.
    send({{"type", "loaderror"},
          {"url", currentURL},
          {"code", error.code},
          {"message", error.description}},
         false, true);
}
