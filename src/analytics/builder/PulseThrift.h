// The report builder: keeps the report's records between builds (the log entry with the
// device, app and locale parts made once per process, the activation message, the
// identifier tracking) and turns the engine's containers into a serialised log entry.
// It also owns what comes back from the collection service: the stored imprint and its
// merge, the throttle level, the experiment groups.
//
// One shared instance. Builds run on the main thread (the engine packs there); the
// upload operation calls verifyResponseData() and saveIdTracking() from its own thread,
// so the record state is guarded by a lock. The stored values live in PulseConfig.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "analytics/report/PTImprint.h"
#include "analytics/report/PTInstantMsg.h"
#include "analytics/report/PTSession.h"
#include "analytics/report/PTUALogEntry.h"
#include "platform/Json.h"

class PulseThrift {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    // What the upload scheduler tells the builder. Without a scheduler the level is the
    // stored "plDefcon" and there is no latency.
    struct SchedulerState {
        std::int32_t defcon = 0;
        std::int32_t latency = 0;
        bool disguisedLatency = false;
    };
    using SchedulerSource = std::function<SchedulerState()>;
    // Told the new throttle level when an imprint changes it.
    using DefconSink = std::function<void(std::int32_t)>;
    static void setScheduler(SchedulerSource source, DefconSink sink);

    static PulseThrift& sharedInstance();

    // The compressed log entry of everything recorded, or nothing (none recorded that
    // fits, or too large: then the engine's records are dropped).
    std::optional<platform::Bytes> entityData();
    // The serialised log entry, or nothing when it reaches 4 MiB.
    std::optional<platform::Bytes> toData();
    // The size of the log entry toData() wrote last (before compression).
    std::int32_t entryLength() const { return entryLength_.load(); }
    // A stored log entry; a partly read one when the bytes end early (logged).
    static PTUALogEntry fromData(std::span<const std::uint8_t> bytes);
    // The collection service's answer: accepted when resp_code is 1; an accepted answer's
    // valid imprint is merged into the stored one.
    bool verifyResponseData(std::span<const std::uint8_t> bytes);
    void updateImprint(const PTImprint& received);

    // A stored imprint property's value, or nothing.
    static std::optional<platform::Json> imprintPropertyValueWithKey(const std::string& key);
    // The stored imprint, when its checksum holds.
    static std::optional<PTImprint> storedImprint();
    static std::string generateImprintChecksum(const PTImprint& imprint);
    static bool validateImprintChecksum(const std::optional<PTImprint>& imprint);

    // After an envelope with the activation message was saved: the message is stored as
    // acknowledged and leaves the entry.
    void setActivateMsgFlag();
    // After an accepted upload: the tracking state without its journals is stored.
    void saveIdTracking();
    void configureExperimentWithString(const std::string& text);
    // 0 to 1 from five signature bytes at the index; 0 without a signature.
    static double calcProbWithSigIndex(std::size_t index);

    // The entry as it stands (tests and tools).
    PTUALogEntry logEntry();
    // Rebuilt from the current settings and device values at the next use (tests).
    void resetForTesting();

  private:
    PulseThrift();
    void ensureBuilt();
    void buildStaticParts();
    void buildActivateMsg();
    void buildIdTracking();
    void buildSessions();
    void buildInstantMessages();
    static SchedulerState scheduler();

    mutable std::mutex mutex_;
    std::atomic<std::int32_t> entryLength_{0};
    bool built_ = false;
    PTUALogEntry entry_;
    std::vector<PTSession> sessions_;
    std::vector<PTInstantMsg> instantMsgs_;
};
