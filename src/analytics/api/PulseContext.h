// The analytics library's services for one app home: the settings store, the engine with
// its records and upload queues, the session, the report builder and packer, the upload
// scheduler, the online configuration, game and social analytics.
//
// A context is built from options (the app home, the collection hosts, the transport and
// the clock) and is the current one while it lives: the class-level entry points
// (Pulse::event, PulseInternal::shared(), ...) reach its services, so callers need no
// change. Without a context, each service keeps one instance for the process, as a
// program that never makes a context expects.
//
// One context at a time is current; a newer one hides an older one until it ends, and
// contexts end in the reverse order of their making. Make and end them on the main
// thread. Ending a context finishes what was handed over to it (the records waiting for
// the main loop go to its engine, and every record to the cache file), drops queued uploads and
// waits for a running one, stops its observers and timers, writes its settings and puts back what
// was current before (hosts, transport, clock and the app folders included).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analytics/transport/PAHttp.h"

namespace platform {
class UserDefaults;
}

class PulseApp;
class PulseInternal;
class PulseSession;
class PAWorkDispatch;
class PulseLocation;
class PulseEnvelope;
class PulseThrift;
class PulseJob;
class PulseOnlineConfig;
class PulseGameAnalytics;
class PulseSocialAnalytics;

struct PulseOptions {
    // The app: its folder (with Info.json) and its home, where the settings, the cache
    // file and the envelope files live. Empty home: the folders the process set up, and
    // the process's settings store.
    std::filesystem::path bundle;
    std::filesystem::path home;
    // The collection service, its backup and the online-configuration host; unset leaves
    // what was set.
    std::optional<std::string> collectorURL;
    std::optional<std::string> backupCollectorURL;
    std::optional<std::string> configServerURL;
    // How requests travel; empty: the platform's HTTP client.
    PAHttp::Sender transport;
    // Seconds since 1970; empty: the system clock.
    std::function<double()> clock;
};

class PulseContext {
  public:
    explicit PulseContext(PulseOptions options);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    const PulseOptions& options() const { return options_; }
    // The settings store of the app home.
    platform::UserDefaults& settings();

    PulseApp& app() { return *app_; }
    PulseInternal& engine() { return *engine_; }
    PulseSession& session() { return *session_; }
    PulseJob& job() { return *job_; }

  private:
    struct Previous;

    PulseOptions options_;
    std::unique_ptr<Previous> previous_;
    std::unique_ptr<platform::UserDefaults> settings_;
    std::unique_ptr<PulseApp> app_;
    std::unique_ptr<PulseInternal> engine_;
    std::unique_ptr<PulseSession> session_;
    std::unique_ptr<PAWorkDispatch> dispatch_;
    std::unique_ptr<PulseLocation> location_;
    std::unique_ptr<PulseThrift> report_;
    std::unique_ptr<PulseEnvelope> envelope_;
    std::unique_ptr<PulseJob> job_;
    std::unique_ptr<PulseOnlineConfig> onlineConfig_;
    std::unique_ptr<PulseGameAnalytics> game_;
    std::unique_ptr<PulseSocialAnalytics> social_;
};
