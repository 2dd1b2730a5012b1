/*
 * Holds the checks common to every backend. Each public call asserts the main thread, rejects
 * arguments it can tell are unusable (an empty URL, name or handler, or a user agent with control
 * characters) and clamps colours. It then hands over to the backend's virtual ...Impl function.
 * The delegate pointer is the only state kept here.
 */
#include "platform/WebView.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace platform {

namespace {

bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 other than tab, and DEL; bytes from 0x80 up pass, so UTF-8 text is
        // kept.
        return (byte < 0x20 && byte != 0x09) || byte == 0x7f;
    });
}

double clamped(double component) {
    // NaN compares false both ways and becomes 0.
    return component >= 1 ? 1 : component > 0 ? component : 0;
}

}  // namespace

void WebView::setDelegate(WebViewDelegate* delegate) {
    assertMainThread();
    delegate_ = delegate;
}

WebViewDelegate* WebView::delegate() const {
    assertMainThread();
    return delegate_;
}

void WebView::loadRequest(const URLRequest& request) {
    assertMainThread();
    if (request.url.empty()) {
        log("WebView: a load without a URL was ignored.");
        return;
    }
    loadRequestImpl(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    assertMainThread();
    loadHTMLStringImpl(html, baseURL);
}

void WebView::stopLoading() {
    assertMainThread();
    stopLoadingImpl();
}

void WebView::reload() {
    assertMainThread();
    reloadImpl();
}

bool WebView::isLoading() const {
    assertMainThread();
    return isLoadingImpl();
}

std::string WebView::currentURL() const {
    assertMainThread();
    return currentURLImpl();
}

void WebView::evaluateScript(const std::string& script, ScriptCompletion completion) {
    assertMainThread();
    evaluateScriptImpl(script, std::move(completion));
}

std::string WebView::userAgent() const {
    assertMainThread();
    return userAgentImpl();
}

void WebView::setCustomUserAgent(const std::string& userAgent) {
    assertMainThread();
    if (hasControlCharacters(userAgent)) {
        log("WebView: a user agent with control characters was ignored.");
        return;
    }
    setCustomUserAgentImpl(userAgent);
}

void WebView::applySetting(const std::string& name, const Json& value) {
    assertMainThread();
    // An empty name is dropped without a log, unlike the handler calls below.
    if (name.empty()) return;
    applySettingImpl(name, value);
}

void WebView::addScriptMessageHandler(const std::string& name, MessageHandler handler) {
    assertMainThread();
    if (name.empty() || !handler) {
        log("WebView: a script message handler without a name or function was ignored.");
        return;
    }
    addScriptMessageHandlerImpl(name, std::move(handler));
}

void WebView::addFrameMessageHandler(const std::string& name, FrameMessageHandler handler) {
    assertMainThread();
    if (name.empty() || !handler) {
        log("WebView: a script message handler without a name or function was ignored.");
        return;
    }
    addFrameMessageHandlerImpl(name, std::move(handler));
}

void WebView::addFrameMessageHandlerImpl(const std::string& name, FrameMessageHandler handler) {
    // The default wraps the frame handler into a plain one. It reads currentURL() when each
    // message arrives rather than when the handler is added, and reports every message as the main
    // frame's.
    addScriptMessageHandlerImpl(name,
                                [this, handler = std::move(handler)](const std::string& body) {
                                    handler(body, MessageSource{currentURL(), true});
                                });
}

void WebView::setBackgroundColor(const Color& color) {
    assertMainThread();
    setBackgroundColorImpl(
        {clamped(color.red), clamped(color.green), clamped(color.blue), clamped(color.alpha)});
}

void WebView::addUserScript(const std::string& source) {
    assertMainThread();
    // An empty script is dropped without reaching the backend or the log.
    if (source.empty()) return;
    addUserScriptImpl(source);
}

void WebView::restrictWebSockets(const std::vector<std::string>& allowedURLPatterns) {
    assertMainThread();
    // The pattern list, even an empty one, goes to the backend unchanged.
    restrictWebSocketsImpl(allowedURLPatterns);
}

}  // namespace platform
