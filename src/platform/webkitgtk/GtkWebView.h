// The real web view: platform::WebView over a WebKitGTK 4.1 WebKitWebView.
//
// Navigation decisions of every frame go to the delegate (the bridge's "hsbridge:" and
// fragment signals arrive that way from hidden frames). WebKitGTK does not tell which
// frame a navigation is for, so only the view's own loads are decided as the main
// frame's; the page's navigations are decided as a frame's, and the one the main frame's
// load then starts with is reported by didStartMainFrameNavigation(). The main frame's
// load start, finish and failure become the delegate's load calls, a cancelled load
// failing with code -999. Script evaluation is asynchronous and its completions run on the main
// thread in the order the evaluations were made; scripts made while one is in flight
// go to the page together as one evaluation (each still run on its own, in global
// scope, with its own value), so a burst of bridge results costs one round trip. The view's own
// loads pass the process-wide request filters (LoadFilterServer). Frame-aware message
// handlers arrive as user messages of the web-process extension (FrameMessageWire.h).
// Main thread only.
//
// WebKit's own headers stay in the sources of this folder: this one names WebKit's
// types only by declaration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/WebView.h"

typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef void* gpointer;
typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitNavigationPolicyDecision WebKitNavigationPolicyDecision;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class GtkWebView : public WebView {
  public:
    GtkWebView();
    // A view in another context than the application's shared one (the in-app
    // browser's): the request filters and the application's schemes are not attached.
    explicit GtkWebView(WebKitWebContext* context);
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // The widget to put in a window; owned by this object.
    GtkWidget* widget() const;
    WebKitWebView* webkitView() const { return view_; }
    // The id WebKit's web process knows this page by.
    std::uint64_t pageId() const;

    // The text form of a script value as evaluateScript hands it over: a string as is,
    // other values as JSON, undefined and null as empty.
    static std::string textOf(JSCValue* value);

  protected:
    void loadRequestImpl(const URLRequest& request) override;
    void loadHTMLStringImpl(const std::string& html, const std::string& baseURL) override;
    void stopLoadingImpl() override;
    void reloadImpl() override;
    bool isLoadingImpl() const override;
    std::string currentURLImpl() const override;
    void evaluateScriptImpl(const std::string& script, ScriptCompletion completion) override;
    std::string userAgentImpl() const override;
    void setCustomUserAgentImpl(const std::string& userAgent) override;
    // Applied: "InspectorEnabled", "MediaPlaybackRequiresUserAction",
    // "AllowInlineMediaPlayback", "AllowFileAccessFromFileURLs", and "Bounces" false (a
    // user style sheet stops overscrolling). "ScalesPageToFit",
    // "KeyboardDisplayRequiresUserAction", "SuppressesIncrementalRendering",
    // "GapBetweenPages", "PageLength", "PaginationBreakingMode" and "PaginationMode" have
    // no WebKitGTK option: a value other than what WebKitGTK always does is logged, once
    // per name.
    // "ShowInspector" true turns the inspector on and opens it on the page, logging "The
    // web inspector is open." once it is.
    void applySettingImpl(const std::string& name, const Json& value) override;
    void addScriptMessageHandlerImpl(const std::string& name, MessageHandler handler) override;
    // Only for the handlers the web-process extension relays (FrameMessageWire.h): no
    // handler of that name is registered in the page's world, so page script reaches it
    // only through its frame's own function, which says which frame it is.
    void addFrameMessageHandlerImpl(const std::string& name, FrameMessageHandler handler) override;
    void setBackgroundColorImpl(const Color& color) override;
    void addUserScriptImpl(const std::string& source) override;
    // A content rule list: WebSocket URLs are blocked unless one of the patterns takes
    // them. Compiling it is asynchronous; loads wait for it.
    void restrictWebSocketsImpl(const std::vector<std::string>& allowedURLPatterns) override;

  private:
    struct Evaluations;
    struct ScriptMessageHandler;
    // WebKit's signal handlers, defined where WebKit's types are known.
    struct Signals;
    friend struct Signals;

    static void sendHeldEvaluations(const std::shared_ptr<Evaluations>& evaluations);

    bool decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool isMainFrameNavigation();
    // At a load start: tells the delegate which of the page's navigations was the main
    // frame's, unless it was reported as such when it was decided.
    void reportMainFrameNavigation();
    void armLoadTimeout(double seconds);
    void cancelLoadTimeout();
    void updateFilterUserAgent();
    void addUserStyleSheetOnce(const std::string& key, const char* css);
    void showInspector();
    // Runs the load now, or once the content rules being compiled are in force.
    void whenRulesReady(std::function<void()> load);
    static void onRulesCompiled(GObject* store, GAsyncResult* result, gpointer data);

    WebKitWebView* view_ = nullptr;
    std::shared_ptr<Evaluations> evaluations_;
    std::map<std::string, std::unique_ptr<ScriptMessageHandler>> messageHandlers_;
    std::map<std::string, FrameMessageHandler> frameMessageHandlers_;
    int loadsRequested_ = 0;   // our own loads whose navigation decision has not come yet
    bool loadFailed_ = false;  // WebKit reports "finished" after a failure too
    struct PageNavigation {
        URLRequest request;
        NavigationType type;
    };
    // The page's allowed navigations since the last load start, any of which may be the
    // main frame's (a few are enough: the main frame's is among the latest).
    static constexpr std::size_t kRememberedNavigations = 16;
    std::vector<PageNavigation> pageNavigations_;
    bool mainFrameNavigationReported_ = false;
    unsigned loadTimeoutTimer_ = 0;  // the MainLoop timer of the pending load's timeout
    bool loadTimedOut_ = false;
    std::set<std::string> unsupportedLogged_;
    std::set<std::string> userStyleSheets_;
    bool rulesPending_ = false;
    std::vector<std::function<void()>> loadsWaitingForRules_;
    std::shared_ptr<GtkWebView*> lifeline_ = std::make_shared<GtkWebView*>(this);
};

}  // namespace platform
