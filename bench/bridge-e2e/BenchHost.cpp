/*
 * Builds the benchmark host: a window whose web view is wired to one bridge session with
 * EchoPlugin under "Echo", plus a request filter for the "/!hs_exec" form. The host is its own web
 * view delegate, so navigations reach the bridge first.
 */
#include "BenchHost.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/Format.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"

// Claims only requests whose URL holds "/!hs_exec" and that carry an "rc" header. atoll turns a
// non-numeric header into 0. The handling is posted to the main loop, and the claimed request is
// answered empty.
class BenchHost::PokeFilter : public platform::URLProtocol {
  public:
    explicit PokeFilter(HSBridge* bridge) : bridge_(bridge) {}

    bool canInitWithRequest(const platform::URLRequest& request) override {
        if (request.url.find("/!hs_exec") == std::string::npos) return false;
        auto rc = request.headers.find("rc");
        if (rc == request.headers.end()) return false;
        std::int64_t counter = std::atoll(rc->second.c_str());
        HSBridge* bridge = bridge_;
        platform::MainLoop::post(
            [bridge, counter] { bridge->handleExecRequest(counter, std::nullopt); });
        return true;
    }
    void startLoading(const platform::URLRequest&, Respond respond) override { respond({}); }

  private:
    HSBridge* bridge_;
};

// The window must exist before the bridge, which takes *this and reaches the view through it. The
// plugin is registered and mapped before the bridge listens, and the filter is registered last.
BenchHost::BenchHost() {
    platform::AppWindow::initialize();
    window_ = std::make_unique<platform::AppWindow>("bridge benchmark", 400, 300);
    window_->show();
    bridge_ = std::make_unique<HSBridge>(*this);
    bridge_->registerPlugin(std::make_unique<EchoPlugin>(&view()), "EchoPlugin");
    bridge_->mapService("Echo", "EchoPlugin");
    view().setDelegate(this);
    view().applySetting("AllowFileAccessFromFileURLs", true);
    view().setCustomUserAgent(userAgent());
    bridge_->listenForScriptMessages(view());
    filter_ = std::make_shared<PokeFilter>(bridge_.get());
    platform::URLProtocolRegistry::registerProtocol(filter_);
}

// The filter is unregistered and the delegate cleared before the bridge goes, so neither reaches a
// destroyed bridge_ through them.
BenchHost::~BenchHost() {
    platform::URLProtocolRegistry::unregisterProtocol(filter_);
    view().setDelegate(nullptr);
    bridge_.reset();
}

// Adds this object's address as a decimal number after the fixed name.
std::string BenchHost::userAgent() const {
    return platform::format("%@ (%lld)", "HybridBench/1.0",
                            static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
}

// Returning false cancels the navigation when the bridge took the URL as a signal.
bool BenchHost::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                platform::NavigationType, bool) {
    return !bridge_->handleNavigation(request.url);
}

void BenchHost::didStartLoad(platform::WebView&) {
    bridge_->pageDidStartLoad();
}
