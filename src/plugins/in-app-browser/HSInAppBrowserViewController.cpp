/*
 * Drives one browser window. The constructor wires the web view to a load tracker that calls back
 * into this object. Navigation goes through the shared user-agent lock. Each load event updates
 * the address text, the spinner and the back/forward buttons, then is passed on to the navigation
 * delegate. Asynchronous callbacks hold lifeline_, a shared pointer to this that the destructor
 * nulls, so a lock grant or script answer that arrives after destruction finds null and does
 * nothing.
 */
#include "plugins/in-app-browser/HSInAppBrowserViewController.h"

#include <algorithm>
#include <cctype>

#include "host/HSUserAgentUtil.h"
#include "host/HSWebViewDelegate.h"
#include "platform/Log.h"

HSInAppBrowserViewController::HSInAppBrowserViewController(
    std::unique_ptr<platform::BrowserWindow> window, std::string userAgent,
    std::string prevUserAgent, HSInAppBrowserOptions options)
    : window_(std::move(window)),
      userAgent_(std::move(userAgent)),
      prevUserAgent_(std::move(prevUserAgent)),
      browserOptions_(std::move(options)),
      lifeline_(std::make_shared<HSInAppBrowserViewController*>(this)) {
    // The web view keeps a raw pointer to the tracker, which this controller owns; the destructor
    // clears that pointer before the tracker is destroyed.
    webViewDelegate_ = std::make_unique<HSWebViewDelegate>(this);
    webView().setDelegate(webViewDelegate_.get());
    webView().applySetting("ScalesPageToFit", browserOptions_.enableviewportscale);
    window_->setAddressText("Loading...");
    window_->setSpinning(false);
    // The handler captures this as a raw pointer; the destructor removes the handler so a later
    // button press cannot reach a destroyed controller.
    window_->setButtonHandler([this](platform::BrowserWindow::Button button) {
        switch (button) {
            case platform::BrowserWindow::Button::Close:
                close();
                break;
            case platform::BrowserWindow::Button::Back:
                goBack();
                break;
            case platform::BrowserWindow::Button::Forward:
                goForward();
                break;
        }
    });
}

// Nulling the lifeline first makes pending lock and script callbacks bail out. The lock is then
// released with whatever token is held, which is 0 if none was granted.
HSInAppBrowserViewController::~HSInAppBrowserViewController() {
    *lifeline_ = nullptr;
    window_->setButtonHandler({});
    webView().setDelegate(nullptr);
    HSUserAgentUtil::releaseLock(userAgentLockToken_);
}

void HSInAppBrowserViewController::applyOptions(const HSInAppBrowserOptions& options) {
    browserOptions_ = options;
    showLocationBar(options.location);
    // showToolBar compares the position exactly against "top", so lowercasing here lets "TOP"
    // place the toolbar on top. Any other value puts it at the bottom.
    std::string position = options.toolbarposition;
    std::transform(position.begin(), position.end(), position.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    showToolBar(options.toolbar, position);
    // Without a caption in the options, the close button keeps its current title.
    if (options.closebuttoncaption) setCloseButtonTitle(*options.closebuttoncaption);
    // Presentation and transition styles have no meaning for a desktop window.
    window_->setBounces(!options.disallowoverscroll);
    auto& view = webView();
    view.applySetting("ScalesPageToFit", options.enableviewportscale);
    view.applySetting("MediaPlaybackRequiresUserAction", options.mediaplaybackrequiresuseraction);
    view.applySetting("AllowInlineMediaPlayback", options.allowinlinemediaplayback);
    view.applySetting("KeyboardDisplayRequiresUserAction",
                      options.keyboarddisplayrequiresuseraction);
    view.applySetting("SuppressesIncrementalRendering", options.suppressesincrementalrendering);
}

void HSInAppBrowserViewController::showLocationBar(bool show) {
    locationShown_ = show;
    window_->setLocationBarVisible(show);
}

void HSInAppBrowserViewController::showToolBar(bool show, const std::string& position) {
    toolbarShown_ = show;
    window_->setToolbarVisible(show, position == "top");
}

void HSInAppBrowserViewController::setCloseButtonTitle(const std::string& title) {
    window_->setCloseButtonTitle(title);
}

void HSInAppBrowserViewController::navigateTo(const std::string& url) {
    // A held token means this window already owns the user agent, so later navigations load at
    // once.
    if (userAgentLockToken_ != 0) {
        load(url);
        return;
    }
    // The grant arrives later. If the controller has died by then, the token is released
    // immediately so the lock is not left held. Otherwise the token is stored before the agent is
    // set, because setUserAgent takes that token.
    HSUserAgentUtil::acquireLock([life = lifeline_, url](std::int64_t token) {
        HSInAppBrowserViewController* self = *life;
        if (!self) {
            HSUserAgentUtil::releaseLock(token);
            return;
        }
        self->userAgentLockToken_ = token;
        HSUserAgentUtil::setUserAgent(self->userAgent_, token);
        self->webView().setCustomUserAgent(self->userAgent_);
        self->load(url);
    });
}

void HSInAppBrowserViewController::load(const std::string& url) {
    platform::URLRequest request;
    request.url = url;
    // Making both URLs equal lets shouldStartLoad treat this as a main-document load and record it
    // as the current URL.
    request.mainDocumentURL = url;
    webView().loadRequest(request);
}

void HSInAppBrowserViewController::close() {
    // The lock release and URL reset come before browserExit, the last step, because the delegate
    // takes over dismissal from that point.
    HSUserAgentUtil::releaseLock(userAgentLockToken_);
    currentURL_.clear();
    if (navigationDelegate_) navigationDelegate_->browserExit();
}

void HSInAppBrowserViewController::goBack() {
    window_->goBack();
}

void HSInAppBrowserViewController::goForward() {
    window_->goForward();
}

void HSInAppBrowserViewController::updateButtons() {
    window_->setNavigationEnabled(window_->canGoBack(), window_->canGoForward());
}

bool HSInAppBrowserViewController::shouldStartLoad(platform::WebView&,
                                                   const platform::URLRequest& request,
                                                   platform::NavigationType, bool) {
    // The delegate can veto any load, and a vetoed request changes no state here.
    if (navigationDelegate_ && !navigationDelegate_->browserShouldStartLoad(request)) return false;
    // Only a load the window goes on with becomes its URL (answers on the private scheme
    // are refused above and never do).
    if (request.url == request.mainDocumentURL) currentURL_ = request.url;
    return true;
}

void HSInAppBrowserViewController::didStartLoad(platform::WebView&) {
    window_->setAddressText("Loading...");
    updateButtons();
    window_->setSpinning(true);
    if (navigationDelegate_) navigationDelegate_->browserDidStartLoad();
}

void HSInAppBrowserViewController::didFinishLoad(platform::WebView& view) {
    window_->setAddressText(currentURL_);
    updateButtons();
    window_->setSpinning(false);
    // After each load, asks the page whether it has no body. Only when the answer is "true", and
    // only while a lock token is held, are the web view and the shared setting switched back to
    // prevUserAgent_. The answer arrives later, so the lifeline guards against a destroyed
    // controller.
    view.evaluateScript("document.body==null", [life = lifeline_](const std::string& answer) {
        HSInAppBrowserViewController* self = *life;
        if (!self || answer != "true" || self->userAgentLockToken_ == 0) return;
        HSUserAgentUtil::setUserAgent(self->prevUserAgent_, self->userAgentLockToken_);
        self->webView().setCustomUserAgent(self->prevUserAgent_);
    });
    if (navigationDelegate_) navigationDelegate_->browserDidFinishLoad(currentURL_);
}

void HSInAppBrowserViewController::didFailLoad(platform::WebView&,
                                               const platform::WebError& error) {
    // currentURL_ here is the last main-document URL that shouldStartLoad accepted.
    platform::logf("webView:didFailLoadWithError - %ld: %@", error.code, error.description);
    updateButtons();
    window_->setSpinning(false);
    window_->setAddressText("Load Error");
    if (navigationDelegate_) navigationDelegate_->browserDidFailLoad(currentURL_, error);
}
