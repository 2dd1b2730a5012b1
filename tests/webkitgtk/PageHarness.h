// One real web view in a shown window, for the end-to-end tests: records what the web
// view tells its delegate, and stands in for the host's half of the bridge (the
// "hsbridge:" and fragment navigations, the "hsbridge" message handler and the
// "/!hs_exec" request), answering every call it receives with an OK result that echoes
// the call's first argument. Pages are written into a temporary folder beside a copy
// of hybrid.js.
//
// Main thread only, except the request filter, which records on the loader thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/URLProtocol.h"
#include "platform/webkitgtk/AppWindow.h"

struct RecordedNavigation {
    std::string url;
    std::string mainDocumentURL;
    bool isMainFrame = false;
};

struct RecordedSignal {
    std::string form;   // "hsbridge", "fragment", "message" or "xhr"
    std::string batch;  // the batch the form carried or fetched
};

struct RecordedRequest {
    std::string url;
    std::map<std::string, std::string> headers;
};

class PageHarness : public platform::WebViewDelegate {
  public:
    PageHarness();
    ~PageHarness() override;

    platform::AppWindow& window() { return *window_; }
    platform::GtkWebView& view() { return window_->webView(); }
    const std::filesystem::path& folder() const { return folder_; }

    // Writes <name> into the folder: the body after a script tag for hybrid.js.
    std::string writePage(const std::string& name, const std::string& body);
    // Loads the URL and runs the loop until the load finishes or fails.
    bool loadAndWait(const std::string& url, double timeoutSeconds = 15);
    // Evaluates the script and runs the loop until its completion.
    std::string eval(const std::string& script);
    bool waitFor(const std::function<bool()>& predicate, double timeoutSeconds = 10);

    // Requests whose URL contains this text are taken by the filter and answered 401.
    void refuseURLsContaining(const std::string& text) { refused_ = text; }
    std::vector<RecordedRequest> filteredRequests() const;

    std::vector<RecordedNavigation> navigations;
    std::vector<RecordedSignal> signals;
    int starts = 0;
    int finishes = 0;
    std::vector<platform::WebError> failures;

    // WebViewDelegate
    bool shouldStartLoad(platform::WebView& view, const platform::URLRequest& request,
                         platform::NavigationType type, bool isMainFrame) override;
    void didStartLoad(platform::WebView&) override { ++starts; }
    void didFinishLoad(platform::WebView&) override { ++finishes; }
    void didFailLoad(platform::WebView&, const platform::WebError& error) override {
        failures.push_back(error);
    }

  private:
    class Filter;

    void fetchAndRun(const std::string& form);
    void runBatch(const std::string& form, const std::string& batch);

    std::filesystem::path folder_;
    std::unique_ptr<platform::AppWindow> window_;
    std::shared_ptr<Filter> filter_;
    std::string refused_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
