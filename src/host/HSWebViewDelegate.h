// Sits between the web view and the host as the web view's delegate, and turns the web
// view's navigation callbacks (one start and finish per frame, extra starts for
// redirects, permission requests for fragment changes, failures for cancelled loads)
// into exactly one start and one finish, or failure, per top-level page load.
//
// Main thread only, like every web view callback. The host owns the tracker and outlives
// it; the tracker keeps a non-owning pointer to it.
#pragma once

#include <string>

#include "platform/WebView.h"

class HSWebViewDelegate : public platform::WebViewDelegate {
  public:
    // Numbered as stored and as they appear in the log lines.
    enum State : long {
        Idle = 0,
        WaitingForLoadStart = 1,
        WaitingForLoadFinish = 2,
        // Only systems that cannot report load starts reliably poll for them; this
        // platform reports them, so the two polling states are never entered.
        PollingForLoadStart = 3,
        PollingForLoadFinish = 4,
        Cancelled = 5,
    };

    // host may be null: the tracker then only tracks.
    explicit HSWebViewDelegate(platform::WebViewDelegate* host);

    bool shouldStartLoad(platform::WebView& view, const platform::URLRequest& request,
                         platform::NavigationType type, bool isMainFrame) override;
    // The main-frame navigation the view could not tell apart when it was decided: the
    // page load it starts is tracked as if it had been reported as such then.
    void didStartMainFrameNavigation(platform::WebView& view, const platform::URLRequest& request,
                                     platform::NavigationType type) override;
    void didStartLoad(platform::WebView& view) override;
    void didFinishLoad(platform::WebView& view) override;
    void didFailLoad(platform::WebView& view, const platform::WebError& error) override;

    State state() const { return state_; }
    long loadCount() const { return loadCount_; }

    // Whether two URLs are the same once each is cut at its first "#".
    static bool isEqualAfterStrippingFragments(const std::string& a, const std::string& b);
    // A sub-frame may load mailto: and tel: links and anything the URL loading system
    // handles.
    static bool shouldLoadRequest(const platform::URLRequest& request);

  private:
    void trackMainFrameNavigation(platform::WebView& view, const platform::URLRequest& request);

    platform::WebViewDelegate* host_;
    State state_ = Idle;
    long loadCount_ = -1;
};
