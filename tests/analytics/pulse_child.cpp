// A program for the tests that must end a process: it crashes in one of several ways
// with crash capture on, reports what the next start recorded, or writes the cache
// again and again until it is killed.
//
//   pulse_test_child <root> crash segv|abort|exception
//   pulse_test_child <root> crash-off segv
//                                       the same with analytics switched off first
//   pulse_test_child <root> report      prints each error record, then "----"
//   pulse_test_child <root> churn       sessions of one event each, forever
//   pulse_test_child <root> churn-pack TRIAL
//                                       the same, events named "TRIAL-<n>", each session
//                                       packed into an envelope after it ends
//   pulse_test_child <root> pack STEP   three events in a session that ends, then packs
//                                       them, killing itself at that step of packing
//   pulse_test_child <root> settle      starts (finishing what a killed run left), packs
//                                       whatever is recorded and exits
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "analytics/api/Pulse.h"
#include "analytics/api/PulseContext.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/engine/PulseInternal.h"
#include "platform/MainLoop.h"

namespace {

// A plain fault even in sanitizer builds: the checks would report and exit before the
// signal the crash handler is there to catch.
__attribute__((noipa, no_sanitize("address", "undefined"))) void pulseChildWriteThroughNull(
    volatile int* p) {
    *p = 42;
}

__attribute__((noipa)) void pulseChildAbort() {
    std::abort();
}

__attribute__((noipa)) void pulseChildThrow() {
    throw std::runtime_error("no more widgets");
}

void churn() {
    Pulse::setCrashReportEnabled(false);
    Pulse::startWithAppkey("churn-key");
    PulseInternal& engine = PulseInternal::shared();
    for (;;) {
        Pulse::appDidBecomeActive();
        platform::MainLoop::runUntilIdle();
        Pulse::event(std::to_string(engine.events.size()));
        platform::MainLoop::runUntilIdle();
        Pulse::appWillResignActive();
        platform::MainLoop::runUntilIdle();
    }
}

void churnAndPack(const std::string& trial) {
    Pulse::setCrashReportEnabled(false);
    Pulse::startWithAppkey("churn-key");
    PulseInternal& engine = PulseInternal::shared();
    for (int n = 0;; ++n) {
        Pulse::appDidBecomeActive();
        platform::MainLoop::runUntilIdle();
        Pulse::event(trial + "-" + std::to_string(n));
        platform::MainLoop::runUntilIdle();
        Pulse::appWillResignActive();
        platform::MainLoop::runUntilIdle();
        engine.generateEnvelopeFile();
    }
}

// Packs a finished session of three events, and ends the process with SIGKILL (nothing
// runs after it) when packing reaches the step.
int packAndDie(const std::string& step) {
    Pulse::setCrashReportEnabled(false);
    Pulse::startWithAppkey("pack-key");
    platform::MainLoop::runUntilIdle();
    for (const char* id : {"first", "second", "third"}) Pulse::event(id);
    platform::MainLoop::runUntilIdle();
    Pulse::appWillResignActive();
    platform::MainLoop::runUntilIdle();
    PulseEnvelope::setStepHookForTesting([step](std::string_view passed) {
        if (passed == step) ::raise(SIGKILL);
    });
    PulseInternal::shared().generateEnvelopeFile();
    return 4;  // the step never came
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path root = argv[1];
    std::string mode = argv[2];
    // The library for the test's app, as the test's own context sees it.
    PulseOptions options;
    options.bundle = root / "app";
    options.home = root / "home";
    PulseContext context(std::move(options));

    if (mode == "churn") churn();
    if (mode == "churn-pack" && argc > 3) churnAndPack(argv[3]);
    if (mode == "pack" && argc > 3) return packAndDie(argv[3]);
    if (mode == "settle") {
        Pulse::setCrashReportEnabled(false);
        Pulse::startWithAppkey("pack-key");
        platform::MainLoop::runUntilIdle();
        PulseInternal::shared().generateEnvelopeFile();
        return 0;
    }
    if (mode == "crash-off") {
        Pulse::setEnabled(false);
        Pulse::setCrashReportEnabled(true);  // the handlers are there, but suspended
        mode = "crash";
    }
    Pulse::startWithAppkey("crash-key");
    platform::MainLoop::runUntilIdle();
    if (mode == "report") {
        for (const auto& error : PulseInternal::shared().errors)
            std::cout << error->context << "\n----\n";
        return 0;
    }
    if (mode == "crash" && argc > 3) {
        const std::string kind = argv[3];
        if (kind == "segv") pulseChildWriteThroughNull(nullptr);
        if (kind == "abort") pulseChildAbort();
        if (kind == "exception") pulseChildThrow();
    }
    return 3;
}
