// Feeds a batch of calls to EchoPlugin through a bridge session whose web view only
// prints each script the page would have received, in order.
//
//   bridge-demo            runs a built-in batch (good calls and a few bad ones)
//   bridge-demo '<batch>'  runs the given batch text instead
//   bridge-demo --help     says so
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/HSBridge.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSCommandQueue.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/MainLoop.h"
#include "plugins/echo/EchoPlugin.h"

namespace {

constexpr const char* kDefaultBatch = R"([
  ["Echo1","Echo","echo",["hello, page"]],
  ["Echo2","Echo","echo",[42]],
  ["Echo3","Echo","echo",[{"nested":{"list":[1,2,3]},"quote":"it's"}]],
  ["Echo4","Echo","echo",[{"HSType":"ArrayBuffer","data":"AAECAwQ="}]],
  ["Echo5","Echo","echoLater",["answered from a background thread"]],
  ["INVALID","Echo","echo",["no answer wanted"]],
  ["Echo6","Echo","Echo",["wrong case: not an action"]],
  ["Echo7","Nowhere","echo",[]],
  ["bad id!","Echo","echo",["dropped"]],
  ["Echo8","Echo","echo"]
])";

// The page as far as the demo needs one: it prints every script it receives and answers
// the first bridge script with the calls it queued meanwhile, as the page library does.
class PrintingWebView : public platform::WebView {
  public:
    std::string queuedByPage;
    std::size_t scripts = 0;

  protected:
    void loadRequestImpl(const platform::URLRequest&) override {}
    void loadHTMLStringImpl(const std::string&, const std::string&) override {}
    void stopLoadingImpl() override {}
    void reloadImpl() override {}
    bool isLoadingImpl() const override { return false; }
    std::string currentURLImpl() const override { return "file:///demo/index.html"; }
    void evaluateScriptImpl(const std::string& script, ScriptCompletion completion) override {
        ++scripts;
        std::printf("page <- %s\n", script.c_str());
        std::string answer;
        answer.swap(queuedByPage);
        platform::MainLoop::post([completion = std::move(completion), answer] {
            if (completion) completion(answer);
        });
    }
    std::string userAgentImpl() const override { return "BridgeDemo/1.0"; }
    void setCustomUserAgentImpl(const std::string&) override {}
    void applySettingImpl(const std::string&, const platform::Json&) override {}
};

class DemoHost : public HSCommandHost {
  public:
    DemoHost() : session_(*this) {}

    PrintingWebView& page() { return view_; }
    HSBridge& session() { return session_; }

    platform::WebView* webView() const override { return &view_; }
    HSBridge* bridge() const override { return &session_; }
    HSCommandQueue* commandQueue() const override { return &session_.commandQueue(); }
    HSCommandDelegate* commandDelegate() const override { return &session_.commandDelegate(); }
    const platform::Json& settings() const override { return settings_; }
    std::string userAgent() const override { return view_.userAgent(); }
    std::string wwwFolderName() const override { return "www"; }
    const HSWhitelist* whitelist() const override { return nullptr; }

  private:
    mutable PrintingWebView view_;
    platform::Json settings_ = platform::Json::object();
    mutable HSBridge session_;
};

constexpr const char* kUsage = R"(Usage: bridge-demo [BATCH]

Feeds a batch of calls to EchoPlugin through a bridge session and prints every
script the page would receive, in order; log lines go to stderr.

BATCH is the page's queue as JSON text: an array of calls, each
[callbackId, service, action, [arguments...]], e.g.
  bridge-demo '[["Echo1","Echo","echo",["hi"]]]'
Without BATCH a built-in batch runs: good calls and a few bad ones.

Options:
  -h, --help  show this help
)";

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 2 || (first.size() > 1 && first[0] == '-')) {
        std::fprintf(
            stderr, "bridge-demo: %s\n\n%s",
            argc > 2 ? "give the batch as one argument" : ("unknown option " + first).c_str(),
            kUsage);
        return 2;
    }
    const std::string batch = argc > 1 ? first : kDefaultBatch;

    EchoPlugin::registerClass();
    DemoHost host;
    host.session().mapService("Echo", "EchoPlugin");
    // The page queues one more call while the first result is delivered; it comes back
    // as the answer to that result's script and runs in turn.
    host.page().queuedByPage = R"([["Echo9","Echo","echo",["queued by the page meanwhile"]]])";

    std::printf("Bridge demo: a batch of calls to EchoPlugin through a bridge session.\n");
    std::printf("Log lines go to stderr; the scripts the page receives follow.\n\n");
    std::printf("batch: %s\n\n", batch.c_str());
    std::fflush(stdout);

    host.session().handleScriptMessage(batch);
    // Background answers post to the main loop and main-loop work may start background
    // work: alternate until both are quiet.
    for (int round = 0; round < 1000; ++round) {
        platform::DispatchQueue::waitForGlobalIdle();
        platform::MainLoop::runUntilIdle();
        platform::DispatchQueue::waitForGlobalIdle();
        platform::MainLoop::runUntilIdle();
        if (host.session().commandQueue().pendingBatchCount() == 0) break;
        platform::MainLoop::runFor(0.001);
    }
    std::printf("\n%zu scripts evaluated.\n", host.page().scripts);
    return 0;
}
