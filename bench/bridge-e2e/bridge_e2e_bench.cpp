// The bridge end to end in the real web view: echo calls from the page through
// hybrid.js, the command queue and EchoPlugin and back, timed by the page itself
// (performance.now()) and reported to Google Benchmark as manual time.
//
//   xvfb-run -a build/bench/bench_bridge_e2e
//
// Per signal form (message, hsbridge, fragment, xhr): echoes awaited one after another,
// a burst of 2,000 concurrent echoes, and a 64 KiB string echo. The baseline is a bare
// script message handler answered by one evaluation, without the bridge.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "BenchHost.h"
#include "platform/MainLoop.h"

namespace {

const char* const kForms[] = {"message", "hsbridge", "fragment", "xhr"};

const char* const kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="hybrid.js"></script>
<script>
function report(ms) { webkit.messageHandlers.benchdone.postMessage(String(ms)); }
function fail(e) { report(-1); }
window.benchSequential = function (form, n, payload) {
  hybrid.require('hybrid/exec').setJsToNativeBridgeMode(form);
  var i = 0, t0 = performance.now();
  function next() {
    if (i++ === n) return report(performance.now() - t0);
    hybrid.exec(next, fail, 'Echo', 'echo', [payload]);
  }
  next();
};
window.benchBurst = function (form, n) {
  hybrid.require('hybrid/exec').setJsToNativeBridgeMode(form);
  var left = n, t0 = performance.now();
  for (var i = 0; i < n; i++) {
    hybrid.exec(function () { if (--left === 0) report(performance.now() - t0); }, fail, 'Echo', 'echo', [i]);
  }
};
window.rawSequential = function (n) {
  var i = 0, t0 = performance.now();
  window.rawAck = function () {
    if (++i === n) return report(performance.now() - t0);
    webkit.messageHandlers.raw.postMessage(String(i));
  };
  webkit.messageHandlers.raw.postMessage('0');
};
window.rawBurst = function (n) {
  var left = n, t0 = performance.now();
  window.rawAck = function () { if (--left === 0) report(performance.now() - t0); };
  for (var i = 0; i < n; i++) webkit.messageHandlers.raw.postMessage(String(i));
};
</script></head><body>bench</body></html>)";

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<BenchHost> host;
    std::optional<double> reported;

    Fixture() {
        char templ[] = "/tmp/hs-bridge-bench-XXXXXX";
        folder = ::mkdtemp(templ);
        std::filesystem::copy_file(HS_HYBRID_JS, folder / "hybrid.js");
        std::ofstream(folder / "index.html") << kPage;
        host = std::make_unique<BenchHost>();
        host->view().addScriptMessageHandler(
            "benchdone", [this](const std::string& ms) { reported = std::atof(ms.c_str()); });
        host->view().addScriptMessageHandler("raw", [this](const std::string&) {
            host->view().evaluateScript("rawAck()", nullptr);
        });
        platform::URLRequest request;
        request.url = "file://" + (folder / "index.html").string();
        host->view().loadRequest(request);
        platform::MainLoop::runUntil([this] { return host->finishedLoads > 0; }, 30);
    }
    ~Fixture() {
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the page's script and waits for its report; milliseconds, or nothing.
    std::optional<double> run(const std::string& script) {
        reported.reset();
        host->view().evaluateScript(script, nullptr);
        platform::MainLoop::runUntil([this] { return reported.has_value(); }, 120);
        if (!reported || *reported < 0) return std::nullopt;
        return reported;
    }
};

Fixture* fixture = nullptr;

void record(benchmark::State& state, const std::string& script, double& totalMs) {
    auto ms = fixture->run(script);
    if (!ms) {
        state.SkipWithError("the page reported no result");
        return;
    }
    state.SetIterationTime(*ms / 1000.0);
    totalMs += *ms;
}

void setCallCounters(benchmark::State& state, int callsPerIteration, double totalMs) {
    double calls = static_cast<double>(callsPerIteration) * static_cast<double>(state.iterations());
    if (totalMs <= 0 || calls <= 0) return;
    state.counters["calls_per_s"] = calls / (totalMs / 1000.0);
    state.counters["ms_per_call"] = totalMs / calls;
}

void BM_EchoSequential(benchmark::State& state) {
    const std::string form = kForms[state.range(0)];
    const int n = 500;
    double totalMs = 0;
    for (auto _ : state) {
        record(state, "benchSequential('" + form + "'," + std::to_string(n) + ",'ping')", totalMs);
    }
    state.SetLabel(form);
    setCallCounters(state, n, totalMs);
}

void BM_EchoBurst2000(benchmark::State& state) {
    const std::string form = kForms[state.range(0)];
    const int n = 2000;
    double totalMs = 0;
    for (auto _ : state)
        record(state, "benchBurst('" + form + "'," + std::to_string(n) + ")", totalMs);
    state.SetLabel(form);
    setCallCounters(state, n, totalMs);
}

void BM_Echo64KiB(benchmark::State& state) {
    const std::string form = kForms[state.range(0)];
    const int n = 20;
    double totalMs = 0;
    for (auto _ : state) {
        record(state, "benchSequential('" + form + "'," + std::to_string(n) + ",'x'.repeat(65536))",
               totalMs);
    }
    state.SetLabel(form);
    if (totalMs > 0)
        state.counters["ms_per_echo"] = totalMs / (n * static_cast<double>(state.iterations()));
}

void BM_BaselineMessageHandlerSequential(benchmark::State& state) {
    const int n = 500;
    double totalMs = 0;
    for (auto _ : state) record(state, "rawSequential(" + std::to_string(n) + ")", totalMs);
    setCallCounters(state, n, totalMs);
}

void BM_BaselineMessageHandlerBurst2000(benchmark::State& state) {
    const int n = 2000;
    double totalMs = 0;
    for (auto _ : state) record(state, "rawBurst(" + std::to_string(n) + ")", totalMs);
    setCallCounters(state, n, totalMs);
}

BENCHMARK(BM_BaselineMessageHandlerSequential)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_BaselineMessageHandlerBurst2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_EchoSequential)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_EchoBurst2000)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_Echo64KiB)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (!platform::AppWindow::initialize(&argc, &argv)) {
        std::fprintf(stderr, "No display: run under xvfb-run -a\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Fixture f;
    fixture = &f;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    benchmark::Shutdown();
    return 0;
}
