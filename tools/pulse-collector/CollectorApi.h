// The collector's query API, read by the dashboard and by anyone with the token:
//   GET /api/v1/apps                           app keys with their counts
//   GET /api/v1/apps/KEY/summary?from&to&tz    per day and over the range (PulseStore)
//   GET /api/v1/apps/KEY/retention?from&to&tz  weekly cohorts of new devices
//   GET /api/v1/apps/KEY/funnel?steps=a,b,c&from&to&tz   devices per step (at most 5)
// Dates are YYYY-MM-DD, both ends included, calendar days in `tz` (an IANA name, default
// UTC); without them the range is the 30 days up to today. "format=csv" answers CSV
// instead of JSON. A bad parameter gets 400, an unknown app or path 404, both with
// {"error": "..."}.
//
// Stateless beside the store: any worker thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PulseStore;

class CollectorApi {
  public:
    struct Answer {
        int status = 200;
        std::string contentType;
        std::string body;
    };
    using Params = std::multimap<std::string, std::string>;

    explicit CollectorApi(PulseStore& store) : store_(store) {}

    // `path` is what follows "/api/v1".
    Answer handle(const std::string& path, const Params& params);

    // The UTC instants (ms) at which each local day from `from` to `to` (both included)
    // starts in `zone`, and the one after `to`: days + 1 bounds. Nothing for an unknown
    // zone.
    static std::optional<std::vector<std::int64_t>> dayBounds(int fromDays, int toDays,
                                                              const std::string& zone);
    // Days since 1970-01-01 of a YYYY-MM-DD date; nothing when it is not one.
    static std::optional<int> parseDate(const std::string& text);
    static std::string formatDate(int days);
    // Whether the zone database knows the name.
    static bool knownZone(const std::string& zone);

  private:
    PulseStore& store_;
};
