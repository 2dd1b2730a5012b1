/*
 * Decides when envelope files get uploaded and starts the upload run. preparePerformJob,
 * registered with the engine at install, runs a trigger through gates: analytics enabled, a
 * collector set, a session started with no run in progress, the throttle level's minimum gap since
 * the last post, and the report policy. After a long silence the start may be delayed by a random
 * latency on a main-loop timer, or handled as a disguised latency that starts at once.
 * beginPerformJob gathers the validated files, generating one when needed, and queues a PAWorker
 * whose listener is this job. shared() and uploadsThrottled() reread the stored "plDefcon" on each
 * call.
 */
#include "analytics/transport/PulseJob.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "analytics/builder/PulseEnvelope.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/transport/PAWorker.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

using platform::Json;

namespace {

// The delayed start of a latent upload, while one is pending.
struct DelayTimer {
    // Guards id. An id of 0 means no delayed start is pending.
    std::mutex mutex;
    platform::MainLoop::TimerId id = 0;
};

DelayTimer& delayTimer() {
    // Allocated once and never freed, like the other process-wide slots.
    static DelayTimer* t = new DelayTimer();
    return *t;
}

// A stored or served value read as an integer: numbers as they are, text by its leading
// digits (0 when it has none), anything else 0.
std::int64_t integerOf(const Json& value) {
    // For example, 42 gives 42, 3.9 gives 3, "12abc" gives 12, "x" gives 0 and true gives 1.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Values outside about ±9.2e18 give 0, which keeps the conversion within the int64 range.
        return d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return std::strtoll(value.get<std::string>().c_str(), nullptr, 10);
    return 0;
}

std::optional<std::int64_t> imprintInteger(const char* key) {
    auto value = PulseConfig::imprintValueWithKey(key);
    // Absent or null gives nullopt, so callers can tell "not served" from a served 0.
    if (!value || value->is_null()) return std::nullopt;
    return integerOf(*value);
}

// Takes the stored "plDefcon", when there is one, into the job's throttle level.
void readStoredDefcon(PulseJob& job) {
    if (auto stored = PulseConfig::configureWithKey("plDefcon"); stored && !stored->is_null())
        job.defcon = static_cast<std::int32_t>(integerOf(*stored));
}

}  // namespace

PulseJob& PulseJob::shared() {
    PulseJob& job = PAInstance<PulseJob>::get([] { return new PulseJob(); });
    // Every access rereads the stored level, so a value stored elsewhere reaches the job on its
    // next use.
    readStoredDefcon(job);
    return job;
}

void PulseJob::install() {
    static std::once_flag once;
    // Runs once per process, however often install is called.
    std::call_once(once, [] {
        PulseInternal::setPreparePerformJob([](int trigger) { preparePerformJob(trigger); });
        PulseEnvelope::install();
        // PulseThrift reads the throttle level, latency and disguised-latency flag through the
        // first callback and sets the level through the second.
        PulseThrift::setScheduler(
            [] {
                const PulseJob& job = shared();
                return PulseThrift::SchedulerState{job.defcon, job.latency, job.bDisguisedLatency};
            },
            [](std::int32_t level) { shared().defcon = level; });
    });
}

void PulseJob::resetForTesting() {
    defcon = 0;
    latency = 0;
    latency_sdk = 0;
    jobRunning = false;
    bLatencyJob = false;
    bDisguisedLatency = false;
    cancelDelayedStart();
}

void PulseJob::cancelDelayedStart() {
    std::lock_guard lock(delayTimer().mutex);
    if (delayTimer().id) platform::MainLoop::cancel(delayTimer().id);
    delayTimer().id = 0;
}

bool PulseJob::ready() const {
    // beginPerformJob sets jobRunning before queueing its worker, so a second run is refused while
    // one is queued or running.
    return PulseSession::shared().sessionStatus != 0 && !jobRunning;
}

double PulseJob::elapsedTimeFromPost() {
    auto last = PulseConfig::configureWithKey("lastPostInterval");
    // Gives -1 when no last post is stored. Both callers treat that as "no gap required".
    if (!last || !last->is_number()) return -1;
    return platform::Clock::now() - last->get<double>();
}

bool PulseJob::defconPass() {
    const double elapsed = elapsedTimeFromPost();
    if (elapsed <= 0) return true;
    // Levels 1, 2 and 3 require 4, 8 and 24 hours since the last post. Any other level passes. For
    // example, level 2 with the last post 5 hours ago gives 18000 < 28800, which refuses.
    switch (shared().defcon.load()) {
        case 1:
            return elapsed >= 14400;
        case 2:
            return elapsed >= 28800;
        case 3:
            return elapsed >= 86400;
        default:
            return true;
    }
}

bool PulseJob::shouldCommitJob(int trigger) {
    const PulseSession& session = PulseSession::shared();
    // A pending latent start, an app being killed or an empty access string blocks every policy.
    if (shared().bLatencyJob || session.appBeKilling || PAEnvironment::accessString().empty())
        return false;
    PulseApp& app = PulseApp::shared();
    const double elapsed = elapsedTimeFromPost();
    switch (app.reportPolicy()) {
        case PolicyBackground:
            if (session.appInBackGround) return app.backgroundTaskEnabled();
            // In the foreground the gap is 36 hours (129600 s) when background tasks are enabled,
            // otherwise 3 hours (10800 s). Having no stored post always passes.
            return elapsed < 0 || elapsed > (app.backgroundTaskEnabled() ? 129600 : 10800);
        case PolicyInterval:
            return elapsed < 0 || elapsed > app.logSendInterval();
        case PolicyRealtime:
            return elapsed < 0 || elapsed > 15;
        default:  // PolicyLaunch: at a session's begin only
            return trigger == 0;
    }
}

// The disguised flag is cleared first, so it reflects only this check. Files already waiting or
// any throttle level rule out latency.
bool PulseJob::checkLatentCondition() {
    PulseJob& job = shared();
    job.bDisguisedLatency = false;
    if (PAEnvelopeFiles::exists() || job.defcon != 0) return false;
    double threshold = 1296000;  // 15 days
    // A served latent_hours below 48 is ignored. For example, 72 gives a threshold of 259200 s.
    if (auto hours = imprintInteger("latent_hours"); hours && *hours >= 48)
        threshold = static_cast<double>(*hours) * 3600;
    const double elapsed = elapsedTimeFromPost();
    if (elapsed >= threshold) {
        job.bLatencyJob = true;
        return true;
    }
    // A silence between 36 hours and the threshold is handled as a disguised latency.
    if (elapsed > 129600) {
        job.bDisguisedLatency = true;
        return true;
    }
    return false;
}

// Both bounds are inclusive. For example, 1 to 1000 gives a span of 1000 and a result of 1 + draw
// % 1000. The arithmetic is unsigned, so the span wraps instead of overflowing.
std::int32_t PulseJob::randomNumFrom(std::int32_t lower, std::int32_t upper) {
    const std::uint32_t span =
        static_cast<std::uint32_t>(upper) - static_cast<std::uint32_t>(lower) + 1u;
    const std::uint32_t draw = platform::Random::next();
    // A span of 0 is the whole 32-bit range: every draw is in it.
    const std::uint32_t offset = span == 0 ? draw : draw % span;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(lower) + offset);
}

std::int32_t PulseJob::latencySeed() const {
    const auto signature = PulseEnvelope::sharedInstance().signature();
    if (!signature) return 0;
    // The middle two of the four hex digits of bytes 4 and 5, with bit 7 set.
    return static_cast<std::int32_t>(((*signature)[4] & 0x0f) << 4 | (*signature)[5] >> 4 | 0x80);
}

std::int32_t PulseJob::calculateLatency() {
    // One draw in a thousand takes the rare branch.
    if (randomNumFrom(1, 1000) != 1) {
        std::int64_t bound;
        if (auto served = imprintInteger("latent")) {
            // Read as unsigned: negative values are beyond the cap too.
            bound = *served < 0 || *served > 1800 ? 1800 : *served;
        } else {
            // With nothing served and no value set, the bound becomes 10, giving a delay of 0 to
            // 9.
            if (latency_sdk == 0) latency_sdk = 10;
            bound = latency_sdk;
        }
        std::int32_t chosen =
            bound <= 0 ? 0 : randomNumFrom(0, static_cast<std::int32_t>(bound - 1));
        // 128 to 255 s belongs to the rare draw below.
        if (chosen >= 128 && chosen <= 255) chosen = 127;
        latency = chosen;
    } else {
        // The seed is 128 to 255 once a signature exists; before the first envelope it
        // is 0, and the rare draw still stays within 128 to 255.
        const std::int32_t seed = latencySeed();
        latency = randomNumFrom(128, seed >= 128 ? seed : 255);
    }
    return latency;
}

// The timer has fired, so its id is cleared so that cancelDelayedStart does not cancel a spent
// timer. Clearing bLatencyJob lets shouldCommitJob pass again. The run starts only in the
// foreground.
void PulseJob::beginPerformJobDelay() {
    {
        std::lock_guard lock(delayTimer().mutex);
        delayTimer().id = 0;
    }
    shared().bLatencyJob = false;
    if (!PulseSession::shared().appInBackGround) beginPerformJob();
}

void PulseJob::preparePerformJob(int trigger) {
    if (!PulseConfig::analyticsEnabled()) return;
    if (PulseConfig::collectorURL().empty()) {
        static std::once_flag once;
        // With no collector, the message is logged once per process while each trigger still
        // returns.
        std::call_once(once, [] {
            platform::log("PLOG: no collector is set: reports are not uploaded and stay on disk.");
        });
        return;
    }
    PulseJob& job = shared();
    if (!job.ready() || !defconPass() || !shouldCommitJob(trigger)) return;
    PulseInternal& engine = PulseInternal::shared();
    if (checkLatentCondition()) {
        if (!job.bDisguisedLatency) {
            // Pending data is written to an envelope file before waiting. After the delay is
            // taken, latency goes back to 0, so only the timer carries it.
            const std::int32_t delay = job.calculateLatency();
            if (engine.hasJob()) engine.generateEnvelopeFile();
            job.latency = 0;
            std::lock_guard lock(delayTimer().mutex);
            // bLatencyJob stays true until the timer fires, so shouldCommitJob refuses other
            // triggers meanwhile.
            delayTimer().id = platform::MainLoop::postAfter(delay, [] { beginPerformJobDelay(); });
            return;
        }
        // A disguised latency writes the pending envelope and starts the upload at once.
        job.latency = 0;
        if (engine.hasJob()) engine.generateEnvelopeFile();
        job.bDisguisedLatency = false;
    }
    beginPerformJob();
}

bool PulseJob::uploadsThrottled() {
    // Rereads the stored level, so a level stored during the run is seen before the next file.
    readStoredDefcon(*this);
    return defcon.load() != 0;
}

void PulseJob::beginPerformJob() {
    if (!PulseConfig::analyticsEnabled()) return;
    PulseInternal& engine = PulseInternal::shared();
    std::vector<std::filesystem::path> files = PAEnvelopeFiles::validatedList();
    // With no files waiting, one is generated when the engine has a job or no "plActivateMsg" is
    // stored.
    if (files.empty() && (engine.hasJob() || !PulseConfig::configureWithKey("plActivateMsg"))) {
        engine.generateEnvelopeFile();
        files = PAEnvelopeFiles::validatedList();
    }
    if (files.empty()) return;
    PAEnvelopeFiles::keepNewest(files);
    PulseApp::debugf("prepare to post log data");
    // The operation's copy of the shared pointer keeps the worker alive until main() returns. The
    // listener is the process-wide job.
    auto worker = std::make_shared<PAWorker>(std::move(files), &shared());
    shared().jobRunning = true;
    engine.sendLogQueue().addOperation([worker] { worker->main(); });
}
