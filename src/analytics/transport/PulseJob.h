// The upload scheduler: decides, at each trigger from the engine, whether the recorded
// data is packed and uploaded now, later (a latent upload after a random delay), or not
// yet, by the report policy, the server's throttle level and the time since the last
// upload attempt.
//
// One shared instance, created on first use; its fields may be read from any thread.
// The triggers, the delayed start and beginPerformJob run on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "analytics/transport/PAUploadListener.h"

class PulseJob final : public PAUploadListener {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    // The stored "plDefcon", when present, replaces defcon at every access.
    static PulseJob& shared();

    std::atomic<std::int32_t> defcon{0};         // throttle level 0 (normal) to 3
    std::atomic<std::int32_t> latency{0};        // delay (s) of a latent upload, while packing
    std::atomic<std::int32_t> latency_sdk{0};    // the app's latency bound; 0 stands for 10
    std::atomic<bool> jobRunning{false};         // an upload is queued or running
    std::atomic<bool> bLatencyJob{false};        // a delayed upload is pending
    std::atomic<bool> bDisguisedLatency{false};  // the next envelope is latent with latency 0

    // Trigger 0: a session began; 1: a record was added, or a session ended in the
    // background under the background policy.
    static void preparePerformJob(int trigger);
    static bool shouldCommitJob(int trigger);
    static bool defconPass();
    static bool checkLatentCondition();
    // Seconds since the last upload attempt, or -1 when none was ever made.
    static double elapsedTimeFromPost();
    static void beginPerformJobDelay();
    // Forgets a delayed upload start that is still waiting.
    static void cancelDelayedStart();
    // Takes the envelope files worth sending (packing one when none waits and there is
    // something to report) and queues an upload run for them. Main thread.
    static void beginPerformJob();

    // A session has begun in this process and no upload is queued or running.
    bool ready() const;
    std::int32_t calculateLatency();
    // 128 to 255 from the installation's envelope signature; 0 without one.
    std::int32_t latencySeed() const;
    // lower + a uniform 32-bit draw modulo (upper - lower + 1).
    static std::int32_t randomNumFrom(std::int32_t lower, std::int32_t upper);

    // Connects the scheduler to the engine's triggers and the report builder to the engine
    // and the scheduler (once; later calls do nothing).
    static void install();

    // Every field back to 0 or false, pending delayed starts forgotten (tests).
    void resetForTesting();

    bool uploadsThrottled() override;
    void uploadRunEnded() override { jobRunning = false; }

  private:
    PulseJob() = default;
};
