/*
 * Answers the query API's GET requests: handle() checks the format, splits the path into app key
 * and report, turns from, to and tz into a Range of calendar days and their UTC start instants,
 * asks the PulseStore, and shapes the result as JSON or CSV. Dates travel as day numbers since the
 * epoch, converted by the civil-date helpers. The instants come from the C library's local time
 * under a ZoneScope, which holds one process-wide lock while TZ is switched. Parameter problems
 * are thrown as ApiError and, with store failures, become an error body with its status at the end
 * of handle().
 */
#include "CollectorApi.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "PulseStore.h"
#include "platform/Json.h"

namespace {

using platform::Json;

// Longest range accepted, counting both ends; rangeOf answers 400 for more.
constexpr int kMaxDays = 731;
// Funnel steps allowed in one request.
constexpr std::size_t kMaxSteps = 5;
// How many entries summary asks the store for in each top list.
constexpr std::size_t kTop = 10;
// Days covered when from is missing: to and the 29 days before it.
constexpr int kDefaultDays = 30;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int daysFromCivil(int y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so the day of the year needs no leap test;
    // January and February belong to the year before. Traced for year 1970, month 1, day 1: year
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    // Rounds the era toward minus infinity so that years before 0 land in the right 400-year
    // cycle.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

// Inverse of daysFromCivil: adding 719468 moves day 0 to a March-based year 0, then era, year of
// era and day of year are peeled off in the same way.
void civilFromDays(int z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The C library knows one zone at a time (the TZ variable): who needs another takes this
// lock, sets it, and puts the old one back.
std::mutex gZoneMutex;

class ZoneScope {
  public:
    // The lock is taken in the member initializer, before the body sets TZ, and released only
    // after the destructor body has restored it, so two scopes never interleave. The leading colon
    // asks for the named zone file.
    explicit ZoneScope(const std::string& zone) : lock_(gZoneMutex) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", (":" + zone).c_str(), 1);
        ::tzset();
    }
    // Without TZ the C library reads /etc/localtime, which this names. TZ is never removed
    // again: replacing a variable's value leaves the environment's array where it is, for
    // other threads that read it meanwhile, whereas adding and removing one may move it.
    ~ZoneScope() {
        ::setenv("TZ", saved_ ? saved_->c_str() : ":/etc/localtime", 1);
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

  private:
    std::lock_guard<std::mutex> lock_;
    std::optional<std::string> saved_;
};

// Thrown inside handle() for a bad request; status becomes the HTTP status and message the error
// text.
struct ApiError {
    int status;
    std::string message;
};

// Empty for a missing parameter, so callers treat a missing one and an empty one alike.
std::string param(const CollectorApi::Params& params, const std::string& name) {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

// One CSV field: quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char ch : text) {
        // Doubling each quote keeps it inside the field: a"b is written as "a""b".
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Strings are escaped, null becomes an empty cell, and numbers, booleans and anything else appear
// as their JSON text.
std::string csvValue(const Json& value) {
    if (value.is_string()) return csvField(value.get<std::string>());
    if (value.is_null()) return "";
    return value.dump();
}

// The rows of an array of objects as CSV, the first object's keys as the header.
std::string csvTable(const Json& rows, const std::vector<std::string>& columns) {
    // The header comes from `columns`, not from the rows; a row lacking a column gets an empty
    // cell, which lets retention rows of different widths share one header. Lines end in CRLF.
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + csvField(columns[i]);
    out += "\r\n";
    for (const Json& row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            out += (i ? "," : "") + csvValue(row.contains(columns[i]) ? row[columns[i]] : Json());
        }
        out += "\r\n";
    }
    return out;
}

// Turns the store's key and count pairs into objects with the given field names, keeping the
// store's order.
Json countsJson(const PulseStore::Counts& counts, const char* name, const char* count) {
    Json out = Json::array();
    for (const auto& [key, n] : counts) out.push_back({{name, key}, {count, n}});
    return out;
}

// Rounds to `digits` decimals: rounded(98.456, 2) is 98.46.
double rounded(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

// A validated request range; bounds holds to − from + 2 instants, the start of each day and of the
// day after `to`.
struct Range {
    int from = 0, to = 0;  // days since 1970, both included
    std::string zone;
    std::vector<std::int64_t> bounds;  // of the days
};

// Today's day number in `zone`, read from the local calendar date while that zone is set.
int today(const std::string& zone) {
    ZoneScope scope(zone);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

// Missing tz means UTC and is checked like any other name; missing to means today in that zone;
// missing from means 30 days ending at to. Example: to = day 20000 without from gives from =
// 19971. Dereferencing dayBounds below holds because the zone has already passed knownZone.
Range rangeOf(const CollectorApi::Params& params) {
    Range r;
    r.zone = param(params, "tz");
    if (r.zone.empty()) r.zone = "UTC";
    if (!CollectorApi::knownZone(r.zone)) throw ApiError{400, "unknown time zone: " + r.zone};
    const std::string fromText = param(params, "from"), toText = param(params, "to");
    std::optional<int> to = toText.empty() ? today(r.zone) : CollectorApi::parseDate(toText);
    if (!to) throw ApiError{400, "to is not a date (YYYY-MM-DD): " + toText};
    std::optional<int> from =
        fromText.empty() ? *to - (kDefaultDays - 1) : CollectorApi::parseDate(fromText);
    if (!from) throw ApiError{400, "from is not a date (YYYY-MM-DD): " + fromText};
    if (*from > *to) throw ApiError{400, "from is after to"};
    if (*to - *from + 1 > kMaxDays) {
        throw ApiError{400, "a range of at most " + std::to_string(kMaxDays) + " days"};
    }
    r.from = *from;
    r.to = *to;
    r.bounds = *CollectorApi::dayBounds(r.from, r.to, r.zone);
    return r;
}

Json rangeJson(const std::string& key, const Range& r) {
    return {{"app", key},
            {"from", CollectorApi::formatDate(r.from)},
            {"to", CollectorApi::formatDate(r.to)},
            {"tz", r.zone}};
}

// Invalid UTF-8 in a string is replaced instead of making dump throw, so stored text cannot turn
// an answer into a 500.
CollectorApi::Answer json(const Json& body, int status = 200) {
    return {status, "application/json", body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

CollectorApi::Answer csv(std::string body) {
    return {200, "text/csv; charset=utf-8", std::move(body)};
}

}  // namespace

std::optional<int> CollectorApi::parseDate(const std::string& text) {
    // Only the exact YYYY-MM-DD shape with eight digits passes, so stoi below never sees a sign or
    // a space.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const int y = std::stoi(text.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    // Years before 1970 are refused, which keeps day numbers non-negative.
    if (y < 1970 || m < 1 || m > 12 || d < 1) return std::nullopt;
    const int days = daysFromCivil(y, m, d);
    int y2 = 0;
    unsigned m2 = 0, d2 = 0;
    civilFromDays(days, y2, m2, d2);
    // A day past the month's end converts to a later date, so the round trip catches it; day 00
    // was refused above.
    if (m2 != m || d2 != d) return std::nullopt;  // 2026-02-30
    return days;
}

std::string CollectorApi::formatDate(int days) {
    int y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
    return text;
}

bool CollectorApi::knownZone(const std::string& zone) {
    // Empty, overlong, absolute or ".." names are refused before any file is opened, and the
    // character check below keeps the name a relative path under the zone directory.
    if (zone.empty() || zone.size() > 64 || zone.front() == '/' ||
        zone.find("..") != std::string::npos) {
        return false;
    }
    for (const char ch : zone) {
        const bool fine = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || ch == '/' || ch == '_' || ch == '-' ||
                          ch == '+';
        if (!fine) return false;
    }
    // The C library takes a name it does not know for UTC; only a zone file counts.
    const char* dir = std::getenv("TZDIR");
    // TZDIR, when set and not empty, replaces the default directory; a name counts only when its
    // file starts with the zone-file magic TZif.
    std::ifstream file(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone,
                       std::ios::binary);
    char magic[4] = {};
    return file.read(magic, 4) && std::string(magic, 4) == "TZif";
}

std::optional<std::vector<std::int64_t>> CollectorApi::dayBounds(int fromDays, int toDays,
                                                                 const std::string& zone) {
    // An unknown zone gives nothing rather than quietly using UTC.
    if (!knownZone(zone)) return std::nullopt;
    std::vector<std::int64_t> bounds;
    ZoneScope scope(zone);
    // Runs one day past toDays, so n days give n + 1 bounds: from = to gives two, the start of
    // that day and the start of the next.
    for (int day = fromDays; day <= toDays + 1; ++day) {
        int y = 0;
        unsigned m = 0, d = 0;
        civilFromDays(day, y, m, d);
        std::tm local{};
        local.tm_year = y - 1900;
        local.tm_mon = static_cast<int>(m) - 1;
        local.tm_mday = static_cast<int>(d);
        local.tm_isdst = -1;  // whatever holds at that midnight
        // mktime reads the fields as local time in the scoped zone, so a day that spans a DST
        // change is not 24 hours long.
        const std::time_t start = std::mktime(&local);
        bounds.push_back(static_cast<std::int64_t>(start) * 1000);
    }
    return bounds;
}

CollectorApi::Answer CollectorApi::handle(const std::string& path, const Params& params) {
    const std::string format = param(params, "format");
    try {
        // Format is checked first, so a bad format gets 400 even on an unknown path.
        if (!format.empty() && format != "json" && format != "csv") {
            throw ApiError{400, "format is json or csv, not " + format};
        }
        const bool asCsv = format == "csv";
        if (path == "/apps" || path == "/apps/") {
            Json apps = Json::array();
            for (const auto& app : store_.apps()) {
                apps.push_back({{"key", app.key},
                                {"envelopes", app.envelopes},
                                {"devices", app.devices},
                                {"sessions", app.sessions},
                                {"events", app.events}});
            }
            if (asCsv)
                return csv(csvTable(apps, {"key", "envelopes", "devices", "sessions", "events"}));
            return json({{"apps", apps}});
        }
        const std::string prefix = "/apps/";
        // The key is everything between /apps/ and the last slash and may itself contain slashes;
        // for /apps/x the last slash lies inside the prefix, which is 404.
        const std::size_t slash = path.rfind('/');
        if (path.compare(0, prefix.size(), prefix) != 0 || slash < prefix.size()) {
            throw ApiError{404, "no such path: /api/v1" + path};
        }
        const std::string key = path.substr(prefix.size(), slash - prefix.size());
        const std::string what = path.substr(slash + 1);
        if (what != "summary" && what != "retention" && what != "funnel") {
            throw ApiError{404, "no such path: /api/v1" + path};
        }
        // Range and steps are validated before the store is asked whether the app exists, so a bad
        // parameter is 400 even for an unknown app.
        const Range range = rangeOf(params);
        std::vector<std::string> steps;
        if (what == "funnel") {
            std::stringstream list(param(params, "steps"));
            // An empty step, such as one before a leading comma or between two commas, is an
            // error; a trailing comma adds no step because getline stops at the end.
            for (std::string step; std::getline(list, step, ',');) {
                if (step.empty()) throw ApiError{400, "a funnel step has no event name"};
                steps.push_back(step);
            }
            if (steps.empty()) throw ApiError{400, "steps names no event"};
            if (steps.size() > kMaxSteps) {
                throw ApiError{400, "at most " + std::to_string(kMaxSteps) + " funnel steps"};
            }
        }
        // An empty key, as in /apps//summary, is 404 without a store call.
        if (key.empty() || !store_.hasApp(key)) throw ApiError{404, "no such app: " + key};
        Json out = rangeJson(key, range);

        if (what == "summary") {
            const auto s = store_.summary(key, range.bounds, kTop);
            Json days = Json::array();
            std::int64_t newDevices = 0, events = 0;
            // Day i of the store's answer is range.from + i; the totals for new devices and events
            // are sums over the days.
            for (std::size_t i = 0; i < s.days.size(); ++i) {
                const auto& d = s.days[i];
                newDevices += d.newDevices;
                events += d.events;
                days.push_back({{"date", formatDate(range.from + static_cast<int>(i))},
                                {"active_devices", d.activeDevices},
                                {"new_devices", d.newDevices},
                                {"sessions", d.sessions},
                                {"median_session_ms", rounded(d.medianSessionMs, 1)},
                                {"events", d.events}});
            }
            // Null when there were no sessions; 200 sessions with 3 crashed give 98.5.
            const Json crashFree =
                s.sessions
                    ? Json(rounded(100.0 * static_cast<double>(s.sessions - s.crashedSessions) /
                                       static_cast<double>(s.sessions),
                                   2))
                    : Json();
            out["totals"] = {{"sessions", s.sessions},
                             {"crashed_sessions", s.crashedSessions},
                             {"crash_free_sessions_pct", crashFree},
                             {"new_devices", newDevices},
                             {"events", events}};
            out["days"] = days;
            out["top_events"] = countsJson(s.topEvents, "name", "count");
            out["top_pages"] = countsJson(s.topPages, "name", "count");
            out["app_versions"] = countsJson(s.appVersions, "version", "devices");
            out["os_versions"] = countsJson(s.osVersions, "version", "devices");
            if (!asCsv) return json(out);
            // Tables one after the other, each with its header, a blank line between.
            std::string text = csvTable(days, {"date", "active_devices", "new_devices", "sessions",
                                               "median_session_ms", "events"});
            text += "\r\n" + csvTable(Json::array({out["totals"]}),
                                      {"sessions", "crashed_sessions", "crash_free_sessions_pct",
                                       "new_devices", "events"});
            // Each top list becomes its own table with columns such as top_events.name and count,
            // so the sections stay distinguishable in one CSV.
            const auto section = [&](const char* name, const char* first, const char* second) {
                Json rows = Json::array();
                for (const Json& row : out[name]) {
                    rows.push_back({{std::string(name) + "." + first, row[first]},
                                    {std::string("count"), row[second]}});
                }
                text += "\r\n" + csvTable(rows, {std::string(name) + "." + first, "count"});
            };
            section("top_events", "name", "count");
            section("top_pages", "name", "count");
            section("app_versions", "version", "devices");
            section("os_versions", "version", "devices");
            return csv(text);
        }

        if (what == "retention") {
            // Weeks from the first day on; the last may reach past `to`.
            std::vector<std::int64_t> weeks;
            const int days = range.to - range.from + 1;
            // Covering (days + 6) / 7 whole or partial weeks needs one more bound: 30 days give 6
            // bounds and 5 cohorts. Bounds up to the day after `to` come from range.bounds; the
            // last, day from + 35, lies beyond and is computed on its own.
            for (int i = 0; i <= (days + 6) / 7; ++i) {
                const int day = range.from + 7 * i;
                weeks.push_back(day <= range.to + 1
                                    ? range.bounds[static_cast<std::size_t>(day - range.from)]
                                    : (*dayBounds(day, day, range.zone))[0]);
            }
            const auto cohorts = store_.retention(key, weeks);
            Json rows = Json::array();
            std::size_t widest = 0;
            for (std::size_t i = 0; i < cohorts.size(); ++i) {
                const auto& c = cohorts[i];
                Json shares = Json::array();
                for (const std::int64_t n : c.active) {
                    // Share of the cohort's new devices active in each week; null for a cohort
                    // without new devices. 10 of 40 gives 25.
                    shares.push_back(c.newDevices
                                         ? Json(rounded(100.0 * static_cast<double>(n) /
                                                            static_cast<double>(c.newDevices),
                                                        2))
                                         : Json());
                }
                // The widest cohort decides how many week columns the CSV has.
                widest = std::max(widest, c.active.size());
                rows.push_back({{"week", formatDate(range.from + 7 * static_cast<int>(i))},
                                {"new_devices", c.newDevices},
                                {"active", c.active},
                                {"active_pct", shares}});
            }
            out["cohorts"] = rows;
            if (!asCsv) return json(out);
            std::vector<std::string> columns{"week", "new_devices"};
            Json flat = Json::array();
            for (std::size_t w = 0; w < widest; ++w)
                columns.push_back("week_" + std::to_string(w) + "_pct");
            for (const Json& row : rows) {
                Json line = {{"week", row["week"]}, {"new_devices", row["new_devices"]}};
                for (std::size_t w = 0; w < row["active_pct"].size(); ++w) {
                    line["week_" + std::to_string(w) + "_pct"] = row["active_pct"][w];
                }
                flat.push_back(line);
            }
            return csv(csvTable(flat, columns));
        }

        // The funnel runs from the start of `from` to the start of the day after `to`, the first
        // and last bounds; counts holds one number per step.
        const auto counts = store_.funnel(key, steps, range.bounds.front(), range.bounds.back());
        Json rows = Json::array();
        for (std::size_t k = 0; k < steps.size(); ++k) {
            rows.push_back({{"step", k + 1}, {"event", steps[k]}, {"devices", counts[k]}});
        }
        out["steps"] = rows;
        if (asCsv) return csv(csvTable(rows, {"step", "event", "devices"}));
        return json(out);
    } catch (const ApiError& e) {
        return json({{"error", e.message}}, e.status);
    } catch (const PulseStore::Unavailable& e) {
        return json({{"error", std::string("store unavailable: ") + e.what()}}, 503);
    } catch (const std::exception& e) {
        return json({{"error", std::string("query failed: ") + e.what()}}, 500);
    }
}
