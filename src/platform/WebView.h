// The web view as the host and the bridge see it: load a request or an HTML string,
// evaluate script, ask a navigation delegate before each navigation and tell it of
// load start, finish and failure, and carry the user agent.
//
// Main thread only (every call checks). Script evaluation is asynchronous: the completion runs
// later on the main thread with the script's value as text (a string value as is, other values in
// their JSON form, undefined/null/failure as empty), in the order evaluations were made.
// Implementations: platform/webkitgtk (the real one) and tests/support (scripted).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace platform {

class WebView;

struct URLRequest {
    std::string url;
    std::string mainDocumentURL;  // the top-level document's URL for sub-frame loads
    std::string method = "GET";
    std::map<std::string, std::string> headers;
    // For loads of the web view: seconds without an answer after which the load fails
    // with kWebErrorTimedOut; 0 waits as long as the engine does.
    double timeoutInterval = 0;
};

enum class NavigationType {
    LinkClicked = 0,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

struct WebError {
    std::string domain;
    long code = 0;  // -999: the load was cancelled
    std::string description;
    std::string failingURL;
};

inline constexpr long kWebErrorCancelled = -999;
inline constexpr long kWebErrorTimedOut = -1001;  // "The request timed out."

// Told of navigations and loads; every call is on the main thread. Loads of sub-frames
// reach the delegate too (isMainFrame false), as they do on the platform we stand in for.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoad(WebView& view, const URLRequest& request, NavigationType type,
                                 bool isMainFrame) = 0;
    // For views that learn which frame a page's navigation is for only when its load
    // starts: they ask shouldStartLoad() with isMainFrame false, and when the main frame's
    // load then starts they report that navigation here, just before didStartLoad(). Its
    // policy is decided already; only the load's bookkeeping follows.
    virtual void didStartMainFrameNavigation(WebView& view, const URLRequest& request,
                                             NavigationType type) {
        (void)view;
        (void)request;
        (void)type;
    }
    virtual void didStartLoad(WebView& view) = 0;
    virtual void didFinishLoad(WebView& view) = 0;
    virtual void didFailLoad(WebView& view, const WebError& error) = 0;
};

// The frame a message to a frame-aware handler came from, as the web engine knows it (the
// page cannot choose it).
struct MessageSource {
    std::string frameURL;  // the URL of the posting frame's document
    bool isMainFrame = false;
};

// A colour with components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// The public calls are the same for every backend: each checks that it runs on the main
// thread and checks its arguments once, then hands over to the backend's ...Impl
// function. A backend overrides the Impl functions only.
class WebView {
  public:
    using ScriptCompletion = std::function<void(const std::string& result)>;
    using MessageHandler = std::function<void(const std::string& body)>;
    using FrameMessageHandler =
        std::function<void(const std::string& body, const MessageSource& source)>;

    virtual ~WebView() = default;

    void setDelegate(WebViewDelegate* delegate);  // not owned
    WebViewDelegate* delegate() const;

    // A request without a URL is logged and ignored.
    void loadRequest(const URLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void stopLoading();
    void reload();
    bool isLoading() const;
    std::string currentURL() const;

    // Evaluates the script; the completion (may be empty) gets its value as text.
    void evaluateScript(const std::string& script, ScriptCompletion completion);

    std::string userAgent() const;
    // A user agent with control characters (it would break the request headers) is
    // logged and ignored; empty restores the view's own.
    void setCustomUserAgent(const std::string& userAgent);

    // Settings by name ("MediaPlaybackRequiresUserAction", "AllowInlineMediaPlayback",
    // "InspectorEnabled", ...); a view ignores names it does not know.
    void applySetting(const std::string& name, const Json& value);

    // Lets the page open WebSocket connections only to URLs whose text matches one of
    // these expressions (anchored regular expressions without alternation or counted
    // repetition, matched case-sensitively); every other one fails as a refused
    // connection. Loads asked for before the rule is in force wait for it. Views that
    // cannot open WebSockets ignore it.
    void restrictWebSockets(const std::vector<std::string>& allowedURLPatterns);

    // Lets the page post messages to a named handler ("window.webkit.messageHandlers.
    // <name>.postMessage(text)"); the handler gets each message's body as text, on the
    // main thread, in the order posted. Views without such a channel ignore it. An empty
    // name or handler is logged and ignored.
    void addScriptMessageHandler(const std::string& name, MessageHandler handler);

    // The same channel, with the frame each message came from, so that the handler can
    // refuse frames it does not trust. A view that cannot tell frames apart reports every
    // message as its main frame's, with the view's current URL.
    void addFrameMessageHandler(const std::string& name, FrameMessageHandler handler);

    // The colour shown where the page draws nothing; components are clamped to 0..1.
    void setBackgroundColor(const Color& color);

    // Runs the script at the start of every top-level document this view loads from now
    // on, before the page's own scripts. Views without user scripts ignore it.
    void addUserScript(const std::string& source);

  protected:
    virtual void loadRequestImpl(const URLRequest& request) = 0;
    virtual void loadHTMLStringImpl(const std::string& html, const std::string& baseURL) = 0;
    virtual void stopLoadingImpl() = 0;
    virtual void reloadImpl() = 0;
    virtual bool isLoadingImpl() const = 0;
    virtual std::string currentURLImpl() const = 0;
    virtual void evaluateScriptImpl(const std::string& script, ScriptCompletion completion) = 0;
    virtual std::string userAgentImpl() const = 0;
    virtual void setCustomUserAgentImpl(const std::string& userAgent) = 0;
    virtual void applySettingImpl(const std::string& name, const Json& value) = 0;
    virtual void addScriptMessageHandlerImpl(const std::string&, MessageHandler) {}
    virtual void addFrameMessageHandlerImpl(const std::string& name, FrameMessageHandler handler);
    virtual void setBackgroundColorImpl(const Color&) {}
    virtual void addUserScriptImpl(const std::string&) {}
    virtual void restrictWebSocketsImpl(const std::vector<std::string>&) {}

  private:
    WebViewDelegate* delegate_ = nullptr;
};

}  // namespace platform
