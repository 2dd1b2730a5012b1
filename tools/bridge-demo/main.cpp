// Feeds a batch of calls to EchoPlugin through the command queue and the scripted web
// view, then prints each script the page would have received, in order.
//
//   bridge-demo            runs a built-in batch (good calls and a few bad ones)
//   bridge-demo '<batch>'  runs the given batch text instead
#include <cstdio>
#include <string>

#include "platform/Log.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/bridge/TestHost.h"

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

}  // namespace

int main(int argc, char** argv) {
    const std::string batch = argc > 1 ? argv[1] : kDefaultBatch;

    EchoPlugin::registerClass();
    testing_support::TestHost host;
    host.mapService("Echo", "EchoPlugin");
    // The page queues one more call while the first result is delivered; it comes back
    // as the answer to that result's script and runs in turn.
    host.queueInPage(R"([["Echo9","Echo","echo",["queued by the page meanwhile"]]])");

    std::printf("Bridge demo: a batch of calls to EchoPlugin through the scripted web view.\n");
    std::printf("Log lines go to stderr; the scripts the page receives follow.\n\n");
    std::printf("batch: %s\n\n", batch.c_str());
    std::fflush(stdout);

    host.runBatch(batch);
    host.drain();

    for (const auto& script : host.scriptedWebView().scripts()) {
        std::printf("page <- %s\n", script.c_str());
    }
    std::printf("\n%zu results delivered.\n", host.deliveredResults().size());
    return 0;
}
