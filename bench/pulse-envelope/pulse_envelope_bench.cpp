// Reports of 100 events each: packed into an envelope file by the library (log entry,
// compression, optional encryption, envelope, atomic file write) and opened again by the
// envelope reader (checks, decryption, inflation, decoding), plain and encrypted.
// Figures are envelopes per second of wall time: packing waits for the file and the
// settings to reach the disk (fsync), which is most of its time.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "analytics/api/Pulse.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/envelope/PulseEnvelopeReader.h"
#include "support/pulse/PulseBenchApp.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 100;

void fillEvents() {
    PulseInternal& engine = PulseInternal::shared();
    for (int i = 0; i < kEvents; ++i) {
        auto e = std::make_shared<PAEvent>();
        e->event_id = "add_to_cart";
        e->label = "item-" + std::to_string(i % 17);
        e->acc = 1;
        e->du = i % 1000;
        e->ts = 1700000000 + i;
        e->session_id = engine.sessionID();
        engine.events.push_back(std::move(e));
    }
}

void BM_Pack(benchmark::State& state) {
    Pulse::setEncryptEnabled(state.range(0) != 0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillEvents();
        state.ResumeTiming();
        const auto envelope = PulseEnvelope::sharedInstance().makeEnvelopeData();
        if (!envelope) state.SkipWithError("not packed");
        bytes = envelope ? envelope->size() : 0;
        state.PauseTiming();
        fs::remove(PulseEnvelope::sharedInstance().lastFile());
        PulseInternal::shared().removeCacheData();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["envelopes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pack)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State& state) {
    Pulse::setEncryptEnabled(state.range(0) != 0);
    fillEvents();
    const auto envelope = PulseEnvelope::sharedInstance().makeEnvelopeData();
    fs::remove(PulseEnvelope::sharedInstance().lastFile());
    PulseInternal::shared().removeCacheData();
    if (!envelope) {
        state.SkipWithError("not packed");
        return;
    }
    for (auto _ : state) {
        const auto result = PulseEnvelopeReader::read(*envelope);
        if (!result.ok()) state.SkipWithError(result.reason.c_str());
        benchmark::DoNotOptimize(result.entry);
    }
    state.counters["envelopes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Open)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const fs::path root =
        fs::temp_directory_path() / ("bench-pulse-envelope-" + std::to_string(::getpid()));
    const PulseBenchApp app(root);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
