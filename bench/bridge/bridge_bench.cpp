// Echo calls through the command queue and the command delegate with a scripted web
// view that answers at once: the bridge's own cost per call (decode the batch, build
// the command, find plugin and action, render the result, build the page's script).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/Log.h"
#include "plugins/echo/EchoPlugin.h"
#include "support/bridge/TestHost.h"

namespace {

std::string echoBatch(int calls) {
    std::string batch = "[";
    for (int i = 0; i < calls; ++i) {
        if (i) batch += ',';
        batch += "[\"Echo" + std::to_string(i) + "\",\"Echo\",\"echo\",[\"message " +
                 std::to_string(i) + "\"]]";
    }
    return batch + "]";
}

void BM_EchoBatch(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    EchoPlugin::registerClass();
    testing_support::TestHost host;
    host.mapService("Echo", "EchoPlugin");
    host.scriptedWebView().setAnswersSynchronously(true);
    host.scriptedWebView().setRecording(false);
    const std::string batch = echoBatch(calls);
    // On a busy machine a preempted call crosses the 10 ms slow-action mark; count
    // those log lines instead of printing them between the figures.
    std::size_t slowWarnings = 0;
    platform::LogSink previous = platform::setLogSink([&](std::string_view) { ++slowWarnings; });

    for (auto _ : state) {
        host.queue().enqueueCommandBatch(batch);
        host.queue().executePending();
    }
    if (host.scriptedWebView().evaluationCount() !=
        static_cast<std::size_t>(state.iterations() * calls)) {
        state.SkipWithError("not every call was answered");
    }
    platform::setLogSink(previous);
    state.SetItemsProcessed(state.iterations() * calls);
    // CPU seconds per call, shown with its SI prefix ("1.2us").
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * calls),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["slow_action_warnings"] = static_cast<double>(slowWarnings);
}
BENCHMARK(BM_EchoBatch)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
