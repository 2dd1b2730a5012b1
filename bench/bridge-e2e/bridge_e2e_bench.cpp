// The bridge end to end in the real web view: echo calls from the page through
// hybrid.js, the command queue and EchoPlugin and back, timed by the page itself
// (performance.now()) and reported to Google Benchmark as manual time.
//
//   xvfb-run -a build/bench/bench_bridge_e2e
//
// Per signal form (message, hsbridge, fragment, xhr): echoes awaited one after another,
// a burst of 2,000 concurrent echoes, and a 64 KiB string echo. Two baselines on the
// same page: a bare script message handler answered by one evaluation, without the
// bridge; and the reference, a C++ echo bound to the page as a minimal bound-function
// binding does it (ReferenceBinding: JSON text over a message handler, nlohmann::json,
// an evaluated resolve call). After the Google Benchmark figures, the bridge and the
// reference run in alternated rounds, and the medians' ratios are printed per signal
// form, which keeps them steady on a machine shared with other work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "ReferenceBinding.h"
#include "platform/MainLoop.h"

namespace {

// Indexed by state.range(0) from DenseRange(0, 3). The names go to setJsToNativeBridgeMode, and
// kFormLabels must stay in the same order.
const char* const kForms[] = {"message", "hsbridge", "fragment", "xhr"};
const char* const kFormLabels[] = {"script message", "hsbridge: URL", "fragment",
                                   "/!hs_exec request"};

// Each bench function posts its elapsed milliseconds to "benchdone"; fail posts -1, which run()
// treats as no result. The sequential forms wait for each answer before the next call. The raw
// forms count acknowledgements that the C++ "raw" handler sends by evaluating rawAck().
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
window.refSequential = function (n, payload) {
  var i = 0, t0 = performance.now();
  function next() {
    if (i++ === n) return report(performance.now() - t0);
    echoRef(payload).then(next, fail);
  }
  next();
};
window.refBurst = function (n) {
  var left = n, t0 = performance.now();
  for (var i = 0; i < n; i++) {
    echoRef(i).then(function () { if (--left === 0) report(performance.now() - t0); }, fail);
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

// One for the whole process, reached through the global fixture and shared by every benchmark and
// the comparison.
struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<BenchHost> host;
    std::unique_ptr<ReferenceBinding> reference;
    std::optional<double> reported;
    double lastCpuMs = 0;  // this process's CPU time (all threads) in the last run()

    // Counts the CPU time of this process's threads only.
    static double processCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    Fixture() {
        char templ[] = "/tmp/hs-bridge-bench-XXXXXX";
        folder = ::mkdtemp(templ);
        // The page loads hybrid.js by a relative path, so it is copied beside index.html.
        std::filesystem::copy_file(HS_HYBRID_JS, folder / "hybrid.js");
        // The temporary stream is flushed and closed at the end of the statement, before the load.
        std::ofstream(folder / "index.html") << kPage;
        host = std::make_unique<BenchHost>();
        // Handlers are added before the page loads so the first report can reach them.
        host->view().addScriptMessageHandler(
            "benchdone", [this](const std::string& ms) { reported = std::atof(ms.c_str()); });
        host->view().addScriptMessageHandler("raw", [this](const std::string&) {
            host->view().evaluateScript("rawAck()", nullptr);
        });
        // Made before loading, because its user script is injected at document start.
        reference = std::make_unique<ReferenceBinding>(
            host->view().webkitView(), "echoRef",
            [](const nlohmann::json& params) -> nlohmann::json {
                // Echoes the first parameter, or null when there is none.
                return params.empty() ? nlohmann::json() : params[0];
            });
        platform::URLRequest request;
        request.url = "file://" + (folder / "index.html").string();
        host->view().loadRequest(request);
        // Waits for the first finished load; the constructor does not check whether it came.
        platform::MainLoop::runUntil([this] { return host->finishedLoads > 0; }, 30);
    }
    ~Fixture() {
        reference.reset();
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the page's script and waits for its report; milliseconds, or nothing.
    std::optional<double> run(const std::string& script) {
        // Cleared so a report left from an earlier run is not taken as this one's.
        reported.reset();
        const double cpuBefore = processCpuMs();
        host->view().evaluateScript(script, nullptr);
        platform::MainLoop::runUntil([this] { return reported.has_value(); }, 120);
        lastCpuMs = processCpuMs() - cpuBefore;
        // A negative report is the page's fail().
        if (!reported || *reported < 0) return std::nullopt;
        return reported;
    }
};

Fixture* fixture = nullptr;

// A missing result skips the benchmark with an error and adds nothing to the total.
void record(benchmark::State& state, const std::string& script, double& totalMs) {
    auto ms = fixture->run(script);
    if (!ms) {
        state.SkipWithError("the page reported no result");
        return;
    }
    // Manual time is in seconds, so the page's milliseconds are divided by 1000.
    state.SetIterationTime(*ms / 1000.0);
    totalMs += *ms;
}

// Example: 500 calls per iteration over 4 iterations is 2000 calls; with 800 ms in total,
// calls_per_s is 2500 and ms_per_call is 0.4.
void setCallCounters(benchmark::State& state, int callsPerIteration, double totalMs) {
    double calls = static_cast<double>(callsPerIteration) * static_cast<double>(state.iterations());
    // Guards the divisions when every run was skipped.
    if (totalMs <= 0 || calls <= 0) return;
    state.counters["calls_per_s"] = calls / (totalMs / 1000.0);
    state.counters["ms_per_call"] = totalMs / calls;
}

void BM_EchoSequential(benchmark::State& state) {
    const std::string form = kForms[state.range(0)];
    const int n = 500;
    double totalMs = 0;
    for (auto _ : state) {
        // 'ping' is a string literal in the evaluated script.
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
        // The 64 KiB payload is built in the page, so the evaluated script itself stays short.
        record(state, "benchSequential('" + form + "'," + std::to_string(n) + ",'x'.repeat(65536))",
               totalMs);
    }
    state.SetLabel(form);
    // Divided per echo, not per iteration.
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

void BM_ReferenceSequential(benchmark::State& state) {
    const int n = 500;
    double totalMs = 0;
    for (auto _ : state) record(state, "refSequential(" + std::to_string(n) + ",'ping')", totalMs);
    setCallCounters(state, n, totalMs);
}

void BM_ReferenceBurst2000(benchmark::State& state) {
    const int n = 2000;
    double totalMs = 0;
    for (auto _ : state) record(state, "refBurst(" + std::to_string(n) + ")", totalMs);
    setCallCounters(state, n, totalMs);
}

void BM_Reference64KiB(benchmark::State& state) {
    const int n = 20;
    double totalMs = 0;
    for (auto _ : state) {
        record(state, "refSequential(" + std::to_string(n) + ",'x'.repeat(65536))", totalMs);
    }
    if (totalMs > 0)
        state.counters["ms_per_echo"] = totalMs / (n * static_cast<double>(state.iterations()));
}

// With UseManualTime, each iteration's time is what the page measured, not the wall time of the
// C++ loop. Benchmarks run in the order they are registered.
BENCHMARK(BM_BaselineMessageHandlerSequential)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_BaselineMessageHandlerBurst2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_ReferenceSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReferenceBurst2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Reference64KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
// DenseRange(0, 3) runs this once for each of the four forms.
BENCHMARK(BM_EchoSequential)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_EchoBurst2000)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_Echo64KiB)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// Takes a copy to sort. Example: {3,1,2,4} sorts to {1,2,3,4}, giving (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The bridge in each signal form against the reference, round by round (which one
// goes first alternates), so both see the same load; prints the medians' ratio.
void compareWithReference() {
    struct Case {
        const char* what;
        int calls;
        int rounds;
        std::string ours;  // with %s for the form
        std::string reference;
    };
    // Every round count is odd, so each median is one measured run.
    const Case cases[] = {
        {"one by one ('ping')", 200, 5, "benchSequential('%s',200,'ping')",
         "refSequential(200,'ping')"},
        {"burst of 2000", 2000, 3, "benchBurst('%s',2000)", "refBurst(2000)"},
        {"64 KiB echo", 20, 11, "benchSequential('%s',20,'x'.repeat(65536))",
         "refSequential(20,'x'.repeat(65536))"},
    };
    std::printf("\nThe bridge against the reference bound function, alternated rounds, medians:\n");
    for (const Case& c : cases) {
        for (std::size_t form = 0; form < std::size(kForms); ++form) {
            char ours[128];
            // Fills the %s with the form name.
            std::snprintf(ours, sizeof ours, c.ours.c_str(), kForms[form]);
            std::vector<double> oursMs, referenceMs, oursCpuMs, referenceCpuMs;
            for (int round = 0; round < c.rounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    // Round 0 runs the bridge first and round 1 the reference first, and so on,
                    // alternating which one goes first.
                    const bool bridgeTurn = (round + turn) % 2 == 0;
                    auto ms = fixture->run(bridgeTurn ? ours : c.reference);
                    if (!ms) {
                        std::printf("%s, %s: the page reported no result\n", c.what,
                                    kFormLabels[form]);
                        // One failure ends the whole comparison, not just this case.
                        return;
                    }
                    (bridgeTurn ? oursMs : referenceMs).push_back(*ms);
                    (bridgeTurn ? oursCpuMs : referenceCpuMs).push_back(fixture->lastCpuMs);
                }
            }
            // Per-call times. A ratio above 1 means the bridge took longer than the reference.
            const double o = median(oursMs) / c.calls, r = median(referenceMs) / c.calls;
            const double oc = median(oursCpuMs) / c.calls, rc = median(referenceCpuMs) / c.calls;
            std::printf(
                "%s, %s: bridge %.4f ms, reference %.4f ms per call: %.2fx the "
                "reference's time (CPU of this process: %.4f ms, %.4f ms: %.2fx)\n",
                c.what, kFormLabels[form], o, r, o / r, oc, rc, oc / rc);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Returns 1 when no display can be opened.
    if (!platform::AppWindow::initialize(&argc, &argv)) {
        std::fprintf(stderr, "No display: run under xvfb-run -a\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Lives across both the Google Benchmark runs and the comparison.
    Fixture f;
    fixture = &f;
    benchmark::RunSpecifiedBenchmarks();
    compareWithReference();
    // Cleared before f is destroyed at the end of main.
    fixture = nullptr;
    benchmark::Shutdown();
    return 0;
}
