/*
 * Plays the host's half of the page bridge for one web view, so tests can watch what the page
 * sends and what comes back. Calls reach the harness three ways: the delegate's shouldStartLoad
 * intercepts bridge navigations, the "hsbridge" message handler receives posted batches, and the
 * Filter sees every network request, including "/!hs_exec". Each route ends in runBatch. runBatch
 * answers each call with a success result and then runs any calls the page queued while handling
 * that result. Deferred work holds a weak_ptr to alive_, so it does nothing once the harness is
 * destroyed.
 */
#include "PageHarness.h"

#include <glib.h>

#include <fstream>

#include "bridge/HSBridgeNavigation.h"
#include "platform/Json.h"
#include "platform/MainLoop.h"

using platform::Json;
using platform::MainLoop;

class PageHarness::Filter : public platform::URLProtocol {
  public:
    // alive_ is a weak copy of the owner's shared flag. Tasks posted from the loader thread can
    // check it before touching the owner.
    explicit Filter(PageHarness* owner) : owner_(owner), alive_(owner->alive_) {}

    // Runs on the loader thread, so the request log and the refused text are only touched under
    // the mutex. Returning true means this filter takes the request, and startLoading answers it.
    bool canInitWithRequest(const platform::URLRequest& request) override {
        std::string refused;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.url, request.headers});
            refused = refusedText_;
        }
        // An exec request without an "rc" header is not acted on. A "cmds" header carries the
        // batch itself. Without one, the harness fetches the queued calls from the page.
        if (request.url.find("/!hs_exec") != std::string::npos) {
            auto rc = request.headers.find("rc");
            if (rc == request.headers.end()) return false;
            auto cmds = request.headers.find("cmds");
            std::string batch = cmds == request.headers.end() ? "" : cmds->second;
            std::weak_ptr<bool> alive = alive_;
            PageHarness* owner = owner_;
            // The work is posted to the main loop because runBatch and fetchAndRun use the view
            // and the recorded vectors, which are main-thread only. The lambda captures by value
            // so it outlives this call.
            MainLoop::post([alive, owner, batch] {
                if (alive.expired()) return;
                if (batch.empty()) {
                    owner->fetchAndRun("xhr");
                } else {
                    owner->runBatch("xhr", batch);
                }
            });
            // A request that carried its batch is left to load normally. A fetch request is taken,
            // and startLoading answers it with a default response.
            return batch.empty();
        }
        return !refused.empty() && request.url.find(refused) != std::string::npos;
    }

    // Only taken requests arrive here. Exec requests get the default response; refused ones get
    // 401 with a body naming the URL.
    void startLoading(const platform::URLRequest& request, Respond respond) override {
        platform::URLResponse response;
        if (request.url.find("/!hs_exec") == std::string::npos) {
            response.statusCode = 401;
            response.body = "ERROR whitelist rejection: url='" + request.url + "'";
        }
        respond(response);
    }

    void setRefused(const std::string& text) {
        std::lock_guard lock(mutex_);
        refusedText_ = text;
    }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    PageHarness* owner_;
    std::weak_ptr<bool> alive_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::string refusedText_;
};

PageHarness::PageHarness() {
    platform::AppWindow::initialize();
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not
    // a literal.
    char templ[] = "/tmp/hs-webview-test-XXXXXX";
    folder_ = ::mkdtemp(templ);
    std::filesystem::copy_file(HS_HYBRID_JS, folder_ / "hybrid.js");
    window_ = std::make_unique<platform::AppWindow>("test", 400, 300);
    window_->show();
    view().setDelegate(this);
    view().applySetting("AllowFileAccessFromFileURLs", true);
    view().addScriptMessageHandler("hsbridge",
                                   [this](const std::string& body) { runBatch("message", body); });
    filter_ = std::make_shared<Filter>(this);
    platform::URLProtocolRegistry::registerProtocol(filter_);
}

// The filter is unregistered first so no more requests are recorded. Resetting alive_ expires
// every weak copy, so posted tasks and late evaluateScript callbacks return without using this
// object. remove_all takes an error_code so cleanup cannot throw.
PageHarness::~PageHarness() {
    platform::URLProtocolRegistry::unregisterProtocol(filter_);
    alive_.reset();
    view().setDelegate(nullptr);
    window_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Overwrites any page of that name. The returned URL points into the temporary folder, where the
// relative "hybrid.js" resolves to the copy made in the constructor.
std::string PageHarness::writePage(const std::string& name, const std::string& body) {
    std::ofstream(folder_ / name) << "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                                     "<script src='hybrid.js'></script></head><body>"
                                  << body << "</body></html>";
    return "file://" + (folder_ / name).string();
}

// The counters are snapshotted first so only events after this load count. The result is true only
// if a finish arrived; a failure or a timeout gives false.
bool PageHarness::loadAndWait(const std::string& url, double timeoutSeconds) {
    int finished = finishes;
    std::size_t failed = failures.size();
    platform::URLRequest request;
    request.url = url;
    view().loadRequest(request);
    return waitFor([&] { return finishes > finished || failures.size() > failed; },
                   timeoutSeconds) &&
           finishes > finished;
}

// Blocks by running the main loop until the completion callback fires. If waitFor times out, the
// result stays empty.
std::string PageHarness::eval(const std::string& script) {
    bool done = false;
    std::string result;
    view().evaluateScript(script, [&](const std::string& value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

bool PageHarness::waitFor(const std::function<bool()>& predicate, double timeoutSeconds) {
    return MainLoop::runUntil(predicate, timeoutSeconds);
}

std::vector<RecordedRequest> PageHarness::filteredRequests() const {
    return filter_->requests();
}

// The current refused_ is pushed to the filter on each navigation, so refuseURLsContaining applies
// from the next navigation on. Every navigation is recorded. Ordinary ones load; bridge signals
// and malformed ones are cancelled.
bool PageHarness::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                  platform::NavigationType, bool isMainFrame) {
    filter_->setRefused(refused_);
    navigations.push_back({request.url, request.mainDocumentURL, isMainFrame});
    const auto signal = HSBridgeNavigation::parse(request.url);
    switch (signal.kind) {
        case HSBridgeNavigation::Kind::None:
            return true;
        case HSBridgeNavigation::Kind::Scheme:
            fetchAndRun("hsbridge");
            break;
        case HSBridgeNavigation::Kind::Fragment:
            if (signal.batch.empty()) {
                fetchAndRun("fragment");
            } else {
                runBatch("fragment", signal.batch);
            }
            break;
        case HSBridgeNavigation::Kind::Malformed:
            break;
    }
    return false;
}

// Asks the page for its queued calls and runs the returned JSON batch under the given form, unless
// the harness is gone by then.
void PageHarness::fetchAndRun(const std::string& form) {
    view().evaluateScript(
        "hybrid.require('hybrid/exec').fetchQueuedCalls()",
        [this, form, alive = std::weak_ptr<bool>(alive_)](const std::string& batch) {
            if (!alive.expired()) runBatch(form, batch);
        });
}

// An empty batch is neither recorded nor run. A batch that does not parse to an array is recorded
// but not answered.
void PageHarness::runBatch(const std::string& form, const std::string& batch) {
    if (batch.empty()) return;
    signals.push_back({form, batch});
    Json calls = Json::parse(batch, nullptr, false);
    if (!calls.is_array()) return;
    for (const Json& call : calls) {
        // Each call is [id, service, action, args]. Calls of another shape, and calls with id
        // "INVALID" (no callbacks), get no result. For example, ["Echo5","Echo","echo",["hi"]]
        // leads to deliverResult('Echo5',1,"hi",0); with an empty args list the message is null.
        if (!call.is_array() || call.size() != 4 || !call[0].is_string()) continue;
        std::string id = call[0].get<std::string>();
        if (id == "INVALID") continue;
        Json message = call[3].is_array() && !call[3].empty() ? call[3][0] : Json();
        std::string script =
            "hybrid.require('hybrid/exec').deliverResult('" + id + "',1," + message.dump() + ",0)";
        // deliverResult returns the calls queued while the callbacks ran. They are run as form
        // "result", so the chain continues until the page returns an empty batch.
        view().evaluateScript(script,
                              [this, alive = std::weak_ptr<bool>(alive_)](const std::string& more) {
                                  if (!alive.expired()) runBatch("result", more);
                              });
    }
}
