// What the collector keeps and what it tells about it: the one interface every kind of
// store implements (CollectorStore is the SQLite one). The server writes accepted
// envelopes through store() and answers the dashboard's API from the queries below; each
// query is computed by the store itself (aggregates in its query language), never by
// loading every row into the collector.
//
// Times are ms since 1970 (UTC). A day or a week is given by its bounds: `bounds` holds
// N+1 ascending instants, and period i is [bounds[i], bounds[i+1]). The caller works out
// the bounds of local calendar days, so a store needs no time-zone support. A device is
// the device_id its envelopes carry.
//
// Implementations are thread-safe: the server's workers share one instance.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CollectorEnvelope.h"

class PulseStore {
  public:
    enum class Outcome { Stored, Duplicate };
    // The store cannot be reached or refuses for now (a database server down, say): the
    // server answers 503, and the client keeps its upload to send it again later.
    struct Unavailable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct AppCount {
        std::string key;
        std::int64_t envelopes = 0, devices = 0, sessions = 0, events = 0;
    };
    struct Day {
        std::int64_t activeDevices = 0;  // devices with a session that day
        std::int64_t newDevices = 0;     // devices whose first session ever is that day
        std::int64_t sessions = 0;       // sessions that started that day
        double medianSessionMs = 0;      // of those sessions' durations (0 without any)
        std::int64_t events = 0;         // events recorded that day
    };
    using Counts = std::vector<std::pair<std::string, std::int64_t>>;
    struct Summary {
        std::vector<Day> days;
        Counts topEvents, topPages;
        std::int64_t sessions = 0, crashedSessions = 0;  // the whole range
        Counts appVersions, osVersions;                  // by devices with a session
    };
    struct Cohort {
        std::int64_t newDevices = 0;
        // For this week and each later one in the range: the cohort's devices with a
        // session in it.
        std::vector<std::int64_t> active;
    };

    virtual ~PulseStore() = default;

    // Keeps an opened envelope with everything it carries, in one transaction; an
    // envelope seen before (the same guid and signature) is not kept again. Throws
    // std::runtime_error when the store fails (Unavailable when it may work again later);
    // nothing of the envelope counts as kept then.
    virtual Outcome store(const CollectorEnvelope::Opened& opened, std::int64_t receivedMs) = 0;

    // Every app key with its figures, by key.
    virtual std::vector<AppCount> apps() = 0;
    virtual bool hasApp(const std::string& key) = 0;
    // Per day of `bounds`, and over [bounds.front(), bounds.back()) the `top` most
    // frequent event names and page names, crashed sessions (a session with an error) and
    // the app and OS versions ("os version") by devices.
    virtual Summary summary(const std::string& key, const std::vector<std::int64_t>& bounds,
                            std::size_t top) = 0;
    // Weekly cohorts: per week of `bounds`, the devices first seen in it and how many of
    // them came back in each week from it to the last.
    virtual std::vector<Cohort> retention(const std::string& key,
                                          const std::vector<std::int64_t>& bounds) = 0;
    // Per step: the devices that recorded event steps[0] within [fromMs, toMs), then
    // steps[1] after it, and so on (each step later than the one before it).
    virtual std::vector<std::int64_t> funnel(const std::string& key,
                                             const std::vector<std::string>& steps,
                                             std::int64_t fromMs, std::int64_t toMs) = 0;
};
