#include "BenchHost.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>

#include "bridge/HSBridgeNavigation.h"
#include "platform/Format.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"

class BenchHost::PokeFilter : public platform::URLProtocol {
  public:
    explicit PokeFilter(HSCommandQueue* queue) : queue_(queue) {}

    bool canInitWithRequest(const platform::URLRequest& request) override {
        if (request.url.find("/!hs_exec") == std::string::npos) return false;
        auto rc = request.headers.find("rc");
        if (rc == request.headers.end()) return false;
        std::int64_t counter = std::atoll(rc->second.c_str());
        HSCommandQueue* queue = queue_;
        platform::MainLoop::post([queue, counter] { queue->processXhrExecBridgePoke(counter); });
        return true;
    }
    void startLoading(const platform::URLRequest&, Respond respond) override { respond({}); }

  private:
    HSCommandQueue* queue_;
};

BenchHost::BenchHost() {
    platform::AppWindow::initialize();
    window_ = std::make_unique<platform::AppWindow>("bridge benchmark", 400, 300);
    window_->show();
    queue_ = std::make_unique<HSCommandQueue>(this);
    delegate_ = std::make_unique<HSCommandDelegateImpl>(this);
    echo_ = std::make_unique<EchoPlugin>(&view());
    echo_->setViewController(this);
    echo_->setCommandDelegate(delegate_.get());
    echo_->pluginInitialize();
    view().setDelegate(this);
    view().applySetting("AllowFileAccessFromFileURLs", true);
    view().setCustomUserAgent(userAgent());
    view().addScriptMessageHandler("hsbridge", [this](const std::string& batch) {
        queue_->enqueueCommandBatch(batch);
        queue_->executePending();
    });
    filter_ = std::make_shared<PokeFilter>(queue_.get());
    platform::URLProtocolRegistry::registerProtocol(filter_);
}

BenchHost::~BenchHost() {
    platform::URLProtocolRegistry::unregisterProtocol(filter_);
    view().setDelegate(nullptr);
    echo_->dispose();
    delegate_->dispose();
    queue_->dispose();
}

HSPlugin* BenchHost::getCommandInstance(const std::string& pluginName) {
    return g_ascii_strcasecmp(pluginName.c_str(), "Echo") == 0 ? echo_.get() : nullptr;
}

std::string BenchHost::userAgent() const {
    return platform::format("%@ (%lld)", "HybridBench/1.0",
                            static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
}

bool BenchHost::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                platform::NavigationType, bool) {
    return !HSBridgeNavigation::handle(request.url, *queue_, *delegate_);
}

void BenchHost::didStartLoad(platform::WebView&) {
    queue_->resetRequestId();
}
