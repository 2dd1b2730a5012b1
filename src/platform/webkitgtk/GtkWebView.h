// The real web view: platform::WebView over a WebKitGTK 4.1 WebKitWebView.
//
// Navigation decisions of every frame go to the delegate (the bridge's "hsbridge:" and
// fragment signals arrive that way from hidden frames); the main frame's load start,
// finish and failure become the delegate's load calls, a cancelled load failing with
// code -999. Script evaluation is asynchronous and its completions run on the main
// thread in the order the evaluations were made; scripts made while one is in flight
// go to the page together as one evaluation (each still run on its own, in global
// scope, with its own value), so a burst of bridge results costs one round trip. The view's own
// loads pass the process-wide request filters (LoadFilterServer). Main thread only.
//
// WebKit's own headers stay in the sources of this folder: this one names WebKit's
// types only by declaration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/WebView.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitNavigationPolicyDecision WebKitNavigationPolicyDecision;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class GtkWebView : public WebView {
  public:
    GtkWebView();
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
    // Known names: "InspectorEnabled", "MediaPlaybackRequiresUserAction",
    // "AllowInlineMediaPlayback", "AllowFileAccessFromFileURLs".
    void applySettingImpl(const std::string& name, const Json& value) override;
    void addScriptMessageHandlerImpl(const std::string& name, MessageHandler handler) override;
    void setBackgroundColorImpl(const Color& color) override;
    void addUserScriptImpl(const std::string& source) override;

  private:
    struct Evaluations;
    struct ScriptMessageHandler;
    // WebKit's signal handlers, defined where WebKit's types are known.
    struct Signals;
    friend struct Signals;

    static void sendHeldEvaluations(const std::shared_ptr<Evaluations>& evaluations);

    bool decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool isMainFrameNavigation(const std::string& url);
    void updateFilterUserAgent();

    WebKitWebView* view_ = nullptr;
    std::shared_ptr<Evaluations> evaluations_;
    std::map<std::string, std::unique_ptr<ScriptMessageHandler>> messageHandlers_;
    int loadsRequested_ = 0;   // our own loads whose navigation decision has not come yet
    bool loadFailed_ = false;  // WebKit reports "finished" after a failure too
};

}  // namespace platform
