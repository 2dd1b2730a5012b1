// Pulse's recording costs: Pulse::event on the calling thread, the main loop's work of
// recording 100,000 events, and the cache file's write and load of 10,000 events next to
// writing the same events with the binary protocol into a buffer. Ends with the ratios
// of the cache's write and load to the binary protocol's write.
//
// BM_FirstPluginCall is the main thread's cost of a page's first analytics call (the
// plugin starts Pulse, which begins the session), each in a new process of this program
// so that every once-per-process cost is in it: with a new app home (/0) and on a later
// launch (/1). Its Time is wall-clock; "cpu_ms" is the main thread's own CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>

#include "analytics/api/Pulse.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/report/PTInstantMsg.h"
#include "analytics/report/PTSerialization.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "plugins/analytics-plugin/AnalyticsPlugin.h"
#include "support/bridge/TestHost.h"
#include "support/pulse/PulseBenchApp.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCacheEvents = 10'000;
constexpr int kBatch = 4'000;  // under the 5,000-event window, so every event is recorded

PulseInternal& engine() {
    return PulseInternal::shared();
}

// A running session with empty containers and a fresh event window.
void freshSession() {
    platform::MainLoop::runUntilIdle();
    engine().removeCacheData();
    engine().discardCacheFile();
    PulseConfig::setConfigure(0, "plPeriodEvtCount");
}

void fillEvents(int count) {
    engine().removeCacheData();
    for (int i = 0; i < count; ++i) {
        auto e = std::make_shared<PAEvent>();
        e->event_id = "add_to_cart";
        e->label = "item-" + std::to_string(i % 17);
        e->acc = 1;
        e->du = i % 1000;
        e->session_id = engine().sessionID();
        engine().events.push_back(std::move(e));
    }
}

void BM_EventCallerSide(benchmark::State& state) {
    freshSession();
    std::int64_t n = 0;
    for (auto _ : state) {
        Pulse::event("tap");
        if (++n % kBatch == 0) {
            state.PauseTiming();
            freshSession();
            state.ResumeTiming();
        }
    }
    freshSession();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventCallerSide)->Unit(benchmark::kNanosecond);

// The main loop's share: 100,000 events posted, then timed while the loop records them.
void BM_EngineRecords100k(benchmark::State& state) {
    for (auto _ : state) {
        double seconds = 0;
        for (int done = 0; done < 100'000; done += kBatch) {
            freshSession();
            for (int i = 0; i < kBatch; ++i) Pulse::event("tap", "label");
            const auto start = std::chrono::steady_clock::now();
            platform::MainLoop::runUntilIdle();
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (engine().events.size() != static_cast<std::size_t>(kBatch))
                state.SkipWithError("events lost");
        }
        state.SetIterationTime(seconds);
    }
    freshSession();
}
BENCHMARK(BM_EngineRecords100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CacheWrite10k(benchmark::State& state) {
    fillEvents(kCacheEvents);
    for (auto _ : state) engine().archiveCacheToFile();
    state.counters["bytes"] = static_cast<double>(fs::file_size(engine().cacheFilePath()));
    engine().removeCacheData();
}
BENCHMARK(BM_CacheWrite10k)->Unit(benchmark::kMillisecond);

void BM_CacheLoad10k(benchmark::State& state) {
    fillEvents(kCacheEvents);
    engine().archiveCacheToFile();
    for (auto _ : state) {
        engine().removeCacheData();
        engine().loadCache();
        if (engine().events.size() != static_cast<std::size_t>(kCacheEvents))
            state.SkipWithError("lost");
    }
    engine().removeCacheData();
    engine().discardCacheFile();
}
BENCHMARK(BM_CacheLoad10k)->Unit(benchmark::kMillisecond);

void BM_BinaryProtocolWrite10k(benchmark::State& state) {
    std::vector<PTEvent> events;
    for (int i = 0; i < kCacheEvents; ++i) {
        PTPropertyValue label;
        label.setString_value("item-" + std::to_string(i % 17));
        PTEvent event;
        event.setName("add_to_cart");
        event.setProperties(std::map<std::string, PTPropertyValue>{{"label", label}});
        event.setTs(1700000000000 + i * 100);
        event.setAcc(1);
        event.setDuration(i % 1000);
        events.push_back(std::move(event));
    }
    PTInstantMsg message;
    message.setId(engine().sessionID());
    message.setEvents(std::move(events));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = PTSerialization::bytesOfRecord(message);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BinaryProtocolWrite10k)->Unit(benchmark::kMillisecond);

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// In the child: the first page call, "pageStart", from the plugin to the main loop's
// idle. Prints the wall-clock and CPU milliseconds.
int firstCallChild(const fs::path& root) {
    platform::AppFolders::configure(root / "app", root / "home");
    testing_support::TestHost host;
    host.setSetting("pulseappkey", "bench-key");
    auto* plugin = static_cast<AnalyticsPlugin*>(host.registerPlugin(
        std::make_unique<AnalyticsPlugin>(host.webView()), "AnalyticsPlugin", "AnalyticsPlugin"));
    const HSInvokedUrlCommand command(platform::Json::array({"home"}), "Analytics1",
                                      "AnalyticsPlugin", "pageStart");
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    plugin->pageStart(command);
    platform::MainLoop::runUntilIdle();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%f %f\n", wall, threadCpuMs() - cpu);
    return 0;
}

fs::path gRoot;

// Runs the child on an app home; false when it failed.
bool runFirstCall(const fs::path& home, double& wallMs, double& cpuMs) {
    const std::string command = fs::read_symlink("/proc/self/exe").string() +
                                " --first-call-child '" + home.string() + "' 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return false;
    const bool read = std::fscanf(child, "%lf %lf", &wallMs, &cpuMs) == 2;
    return ::pclose(child) == 0 && read;
}

void BM_FirstPluginCall(benchmark::State& state) {
    const bool laterLaunch = state.range(0) == 1;
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        const fs::path root = gRoot / ("first-call-" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(gRoot / "app", root / "app", fs::copy_options::recursive);
        double wall = 0, childCpu = 0;
        if (laterLaunch && !runFirstCall(root, wall, childCpu)) state.SkipWithError("child failed");
        if (!runFirstCall(root, wall, childCpu)) state.SkipWithError("child failed");
        state.SetIterationTime(wall / 1e3);
        cpu += childCpu;
        fs::remove_all(root);
    }
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstPluginCall)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio(const std::string& label, const std::string& ours, const std::string& theirs) {
        auto a = find(ours), b = find(theirs);
        if (a && b) std::cout << label << ": " << a / b << "x the binary protocol's write\n";
    }

  private:
    double find(const std::string& prefix) const {
        for (const auto& [name, t] : times_) {
            if (name.rfind(prefix, 0) == 0) return t;
        }
        return 0;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--first-call-child") return firstCallChild(argv[2]);
    const fs::path root = fs::temp_directory_path() / ("bench-pulse-" + std::to_string(::getpid()));
    gRoot = root;
    const PulseBenchApp app(root);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("cache write of 10,000 events", "BM_CacheWrite10k",
                        "BM_BinaryProtocolWrite10k");
    reporter.printRatio("cache load of 10,000 events", "BM_CacheLoad10k",
                        "BM_BinaryProtocolWrite10k");
    benchmark::Shutdown();
    return 0;
}
