// pulse-collector against each of its stores, SQLite and ClickHouse.
//
// Uploads: a pulse-collector program (child process, 8 workers) on a fresh store; 8
// senders (threads, one kept-alive connection each) post envelopes of 50 events, each
// waiting for its answer before the next, for N seconds. Prints envelopes/s, events/s,
// p50/p99 latency and the collector's RSS (after the first second, peak, at the end).
// Every envelope is another one (its own session, device among 5,000, times within one
// day, as live uploads are); a pool is packed before the clock starts.
//
// Summary: N events (default 10 M; 50 per envelope and session, 20,000 devices, 20 event
// names, 30 days; in ClickHouse each envelope with an attempt id of its own, as uploads
// have) written straight into each store (SQL in SQLite, INSERT ... SELECT from
// numbers() in ClickHouse), then the 30-day summary the API answers, timed three times
// (once on SQLite past 2 M events: it takes about 5 s per million).
//
// ClickHouse is a server of the benchmark's own (ClickHouseServer.h) unless
// --clickhouse HOST:PORT names one.
//
//   bench_pulse_collector [--seconds N] [--senders N] [--workers N] [--events N]
//                         [--only sqlite|clickhouse] [--skip uploads|summary]
//                         [--clickhouse HOST:PORT]
// (--workers: the collector's, default 8.)
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClickHouseServer.h"
#include "ClickHouseStore.h"
#include "CollectorApi.h"
#include "CollectorStore.h"
#include "support/pulse/TestEnvelope.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Bytes;

namespace {

// Each envelope carries this many events, in uploads and in the generated summary data alike; it
// turns envelopes/s into events/s, turns --events into an envelope count, and is the smallest
// --events that main accepts.
constexpr int kEventsPerEnvelope = 50;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStart = 1796083200000;  // 2026-12-01T00:00:00Z
// days() returns kDays + 1 bounds, so consecutive pairs give 30 day ranges.
constexpr int kDays = 30;

// Defaults apply unless main's flag pairs override them; an empty `only` runs both stores, and a
// `skip` of any value other than "uploads" or "summary" skips nothing.
struct Settings {
    int seconds = 60;
    int senders = 8;
    int workers = 8;
    std::int64_t events = 10'000'000;
    std::string only;
    std::string skip;
    std::optional<std::string> clickhouse;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The envelope numbered `n`: one session of device n % 5000 with 50 events and 3 pages.
Bytes envelope(std::int64_t n) {
    // The sample entry's app and device info are copied, changed and set back, since the getters
    // are dereferenced rather than written through.
    PTUALogEntry entry = TestEnvelope::sampleEntry(0, 0, "bench-uploads");
    PTAppInfo app = *entry.app_info();
    // Two of every three envelopes claim "2.1"; those with n divisible by 3 claim "2.0".
    app.setVersion(n % 3 ? "2.1" : "2.0");
    entry.setApp_info(app);
    PTDeviceInfo device = *entry.device_info();
    device.setDevice_id("device-" + std::to_string(n % 5000));
    device.setOs("Linux");
    device.setOs_version(n % 2 ? "12" : "13");
    entry.setDevice_info(device);
    // Live uploads carry the last hours: the sessions start within one day.
    const std::int64_t start = kStart + (n * 7919 % (24 * 60)) * 60000;
    // Each session lasts 300,000 ms (five minutes) and holds the three pages below.
    PTSession session;
    session.setId("session-" + std::to_string(n));
    session.setStart_time(start);
    session.setEnd_time(start + 300000);
    session.setDuration(300000);
    session.setPages(
        std::vector<PTPage>{PTPage("home", 10000), PTPage("list", 20000), PTPage("detail", 5000)});
    entry.setSessions(std::vector<PTSession>{session});
    PTInstantMsg message;
    // The message takes the session's id, which ties the events below to that session.
    message.setId(*session.id());
    std::vector<PTEvent> events;
    for (int k = 0; k < kEventsPerEnvelope; ++k) {
        PTEvent event;
        event.setName("event-" + std::to_string(k % 20));
        event.setAcc(1);
        // Events are 1 s apart, so the 50 of them span 49 s, inside the five-minute session.
        event.setTs(start + k * 1000);
        events.push_back(event);
    }
    message.setEvents(events);
    entry.setInstant_msgs(std::vector<PTInstantMsg>{message});
    TestEnvelopeIdentity identity;
    identity.appKey = "bench-uploads";
    // The serial number wraps at one billion so it fits the int32 field.
    identity.serialNum = static_cast<std::int32_t>(n % 1'000'000'000);
    return TestEnvelope::bytes(TestEnvelope::make(entry, identity));
}

// Reads /proc/<pid>/status and returns the number after the first line that begins with `field`,
// in kB as the kernel reports it; it returns 0 when the file cannot be read or no line matches.
std::size_t rssKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind from position 0 succeeds only when the line starts with `field`.
        if (line.rfind(field, 0) == 0)
            return std::strtoul(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

// A pulse-collector program on a free port.
class Program {
  public:
    // Forks and execs the collector, then polls /api/v1/apps every 50 ms for up to 200 tries
    // (about 10 s); if it never answers, the whole benchmark exits with status 1.
    Program(const std::vector<std::string>& storeArgs, int workers, const fs::path& log) {
        port_ = ClickHouseServer::freePort();
        std::vector<std::string> args = {PULSE_COLLECTOR, "--listen",
                                         "127.0.0.1:" + std::to_string(port_), "--workers",
                                         std::to_string(workers)};
        args.insert(args.end(), storeArgs.begin(), storeArgs.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only the child redirects its stderr to the log, so the collector's messages stay out
            // of the benchmark's output.
            std::FILE* out = std::freopen(log.c_str(), "w", stderr);
            (void)out;
            std::vector<char*> argv;
            // The argv pointers point into `args`, which stays alive in the child until execv
            // replaces the process.
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            httplib::Client client("127.0.0.1", port_);
            if (client.Get("/api/v1/apps")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "pulse-collector did not start; see %s\n", log.c_str());
        std::exit(1);
    }
    // SIGTERM and then waitpid, so the collector has exited and been reaped before the caller goes
    // on to the next store or removes the directory.
    ~Program() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
};

void uploads(const std::string& name, const std::vector<std::string>& storeArgs,
             const Settings& settings, const fs::path& dir) {
    // Enough envelopes for a fast store, packed before the clock starts; more are
    // packed on the way when a run outgrows them.
    const std::int64_t pool = std::min<std::int64_t>(40000, 1500LL * settings.seconds);
    std::printf("%s: packing %lld envelopes...\n", name.c_str(), static_cast<long long>(pool));
    std::fflush(stdout);
    // Pre-sizing the vector lets the two packers write disjoint slots without a lock.
    std::vector<Bytes> packed(static_cast<std::size_t>(pool));
    {
        std::vector<std::thread> packers;
        // Packer t fills every second index starting at t, so one thread fills the even slots and
        // the other the odd ones.
        for (int t = 0; t < 2; ++t) {
            packers.emplace_back([&, t] {
                for (std::int64_t n = t; n < pool; n += 2) packed[n] = envelope(n);
            });
        }
        for (auto& packer : packers) packer.join();
    }

    // The collector starts only after packing, so neither the packing time nor the packing memory
    // shows in the timings or in the collector's RSS.
    Program collector(storeArgs, settings.workers, dir / (name + "-collector.log"));
    // Each sender takes a unique n from this counter, so every envelope number is posted at most
    // once.
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> failures{0};
    std::mutex latenciesMutex;
    std::vector<double> latencies;
    std::size_t rssFirst = 0, rssPeak = 0, rssEnd = 0;
    const auto started = Clock::now();
    // Samples the collector's RSS every 250 ms until the senders finish: rssFirst is the first
    // sample taken at or after 1 s, rssPeak is the largest sample, and rssEnd is the last sample.
    std::thread sampler([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::size_t rss = rssKb(collector.pid(), "VmRSS:");
            if (!rssFirst && secondsSince(started) >= 1) rssFirst = rss;
            rssPeak = std::max(rssPeak, rss);
            rssEnd = rss;
        }
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < settings.senders; ++s) {
        senders.emplace_back([&] {
            // Each sender has its own client; keep-alive reuses one connection, and nodelay keeps
            // the small requests from waiting on Nagle's algorithm.
            httplib::Client client("127.0.0.1", collector.port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            std::vector<double> mine;
            // The clock is checked only before each post, so a request started just before N
            // seconds still finishes; this is why the elapsed time is measured after the joins.
            while (secondsSince(started) < settings.seconds) {
                const std::int64_t n = next++;
                // Indices below the pool are moved out of their slots, which is safe because each
                // n is taken once; past the pool, the envelope is packed here, which counts
                // against the run's time but not against that request's latency.
                const Bytes body = n < pool ? std::move(packed[n]) : envelope(n);
                const auto sent = Clock::now();
                auto res =
                    client.Post("/app_logs", std::string(body.begin(), body.end()), "envelope");
                // Latencies are recorded for failed requests too.
                mine.push_back(secondsSince(sent) * 1000);
                if (!res || res->status != 200) {
                    // Only the first failure of the run is printed; later ones are just counted.
                    if (failures++ == 0) {
                        std::fprintf(stderr, "first failure: %s\n",
                                     res ? (std::to_string(res->status) + " " + res->body).c_str()
                                         : httplib::to_string(res.error()).c_str());
                    }
                }
            }
            // Per-thread latencies are merged once, at the end, which keeps the mutex out of the
            // request loop.
            std::lock_guard lock(latenciesMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& sender : senders) sender.join();
    const double seconds = secondsSince(started);
    done = true;
    sampler.join();
    // VmHWM is the kernel's peak RSS, so it also catches peaks that fall between the 250 ms
    // samples.
    const std::size_t hwm = rssKb(collector.pid(), "VmHWM:");

    std::sort(latencies.begin(), latencies.end());
    // The percentile is the sorted entry at floor(p * (size - 1)); with 1,001 latencies, p99 picks
    // index 990.
    const auto at = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    // Only successful envelopes count toward throughput: failures are subtracted from all recorded
    // requests.
    const double envelopes =
        static_cast<double>(static_cast<std::int64_t>(latencies.size()) - failures.load()) /
        seconds;
    std::printf(
        "%s uploads: %d senders, %d workers, %.1f s: %.0f envelopes/s, %.0f events/s, latency p50 "
        "%.2f ms "
        "p99 %.2f ms, %lld failed; collector RSS %.1f MB after 1 s, peak %.1f MB (VmHWM %.1f "
        "MB), %.1f MB at the end\n",
        name.c_str(), settings.senders, settings.workers, seconds, envelopes,
        envelopes * kEventsPerEnvelope, at(0.5), at(0.99), static_cast<long long>(failures.load()),
        rssFirst / 1024.0, rssPeak / 1024.0, hwm / 1024.0, rssEnd / 1024.0);
    std::fflush(stdout);
}

// Any SQLite error prints its message and ends the whole benchmark.
void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        std::exit(1);
    }
}

// The 30 days of the generated history, UTC.
std::vector<std::int64_t> days() {
    // Yields 31 bounds, from kStart to kStart + 30 days, one day apart.
    std::vector<std::int64_t> bounds;
    for (int d = 0; d <= kDays; ++d) bounds.push_back(kStart + d * kDay);
    return bounds;
}

// Runs the store's 30-day summary `rounds` times and times each call; the daily event counts are
// summed so the printed total can be checked against the number of events written.
void timeSummary(const std::string& name, PulseStore& store, std::int64_t events, int rounds) {
    const auto bounds = days();
    for (int round = 0; round < rounds; ++round) {
        const auto started = Clock::now();
        const auto summary = store.summary("bench-summary", bounds, 10);
        const double seconds = secondsSince(started);
        std::int64_t counted = 0;
        for (const auto& day : summary.days) counted += day.events;
        std::printf(
            "%s summary over %lld events (30 days): %.3f s (counted %lld events, %lld "
            "sessions, top event %s)\n",
            name.c_str(), static_cast<long long>(events), seconds, static_cast<long long>(counted),
            static_cast<long long>(summary.sessions),
            summary.topEvents.empty() ? "-" : summary.topEvents[0].first.c_str());
        std::fflush(stdout);
    }
}

void sqliteSummary(const Settings& settings, const fs::path& dir) {
    const fs::path file = dir / "summary.db";
    { CollectorStore create(file); }
    // The raw handle writes into tables that exist from the CollectorStore constructed and
    // destroyed just above.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Integer division drops any remainder, so the default 10 M events give 200,000 envelopes.
    const std::int64_t envelopes = settings.events / kEventsPerEnvelope;
    // Sessions are spread evenly over the 30 days; for 200,000 envelopes, 2,592,000,000 ms /
    // 200,000 = 12,960 ms apart.
    const std::string spacing = std::to_string(kDays * kDay / std::max<std::int64_t>(1, envelopes));
    const auto started = Clock::now();
    // One transaction with WAL and synchronous=OFF covers every insert up to the COMMIT.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN");
    // The recursive CTE counts 1..envelopes and gives each envelope that id.
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(envelopes) +
                 ") INSERT INTO envelopes (id, guid, signature, app_key, serial_num, ts_secs, "
                 "length, codex, received_ms) SELECT i, 'g' || i, 's', 'bench-summary', i, 0, 0, "
                 "0, 0 FROM n");
    // Devices cycle through 20,000 ids, and app versions through "2.0", "2.1" and "2.2".
    exec(db,
         "INSERT INTO device_values (envelope_id, device_id, os, os_version, app_version) SELECT "
         "id, 'device-' || (id % 20000), 'Linux', '13', '2.' || (id % 3) FROM envelopes");
    // Each session reuses its envelope's id, and session id 1 starts at kStart; with 12,960 ms
    // spacing, id 2 starts at kStart + 12,960.
    exec(db,
         "INSERT INTO sessions (id, envelope_id, session_id, start_time, end_time, duration) "
         "SELECT id, id, 'session-' || id, " +
             std::to_string(kStart) + " + (id - 1) * " + spacing + ", " + std::to_string(kStart) +
             " + (id - 1) * " + spacing + " + 300000, 300000 FROM envelopes");
    exec(db, "INSERT INTO pages SELECT id, 0, 'home', 1000 FROM sessions");
    // Crossing every session with j = 0..49 gives 50 events per session, 1 s apart: envelopes * 50
    // rows in all.
    exec(db, "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < " +
                 std::to_string(kEventsPerEnvelope - 1) +
                 ") INSERT INTO events SELECT s.envelope_id, s.session_id, 'event', 'event-' || "
                 "(j % 20), s.start_time + j * 1000, NULL, 1, '{}' FROM sessions s, k");
    exec(db, "COMMIT");
    sqlite3_close(db);
    std::printf("sqlite: %lld events written in %.1f s\n", static_cast<long long>(settings.events),
                secondsSince(started));
    // The store is reopened through CollectorStore after the raw handle is closed, so the summary
    // reads the committed data.
    CollectorStore store(file);
    // SQLite takes seconds per million events: one round past a few millions.
    timeSummary("sqlite", store, settings.events, settings.events > 2'000'000 ? 1 : 3);
}

void clickhouseSummary(const Settings& settings, const ClickHouseStore::Address& address) {
    ClickHouseStore store(address);
    const std::string db = address.database;
    const std::int64_t envelopes = settings.events / kEventsPerEnvelope;
    // Same spacing as the SQLite data, but numbers() counts from 0, so envelope 0 starts at
    // kStart.
    const std::string spacing = std::to_string(kDays * kDay / std::max<std::int64_t>(1, envelopes));
    const std::string start = std::to_string(kStart);
    const auto started = Clock::now();
    // Envelope `number` gets env = number and attempt = cityHash64(number), one attempt id per
    // envelope; ts_secs is the start time in ms divided by 1000.
    store.execute(
        "INSERT INTO " + db +
        ".envelopes (app_key, env, attempt, guid, signature, serial_num, ts_secs, "
        "length, codex, received_ms, device_id, os, os_version, app_version) SELECT "
        "'bench-summary', number, cityHash64(number), toString(number), 's', number, intDiv(" +
        start + " + number * " + spacing +
        ", 1000), 0, 0, 0, concat('device-', toString(number % 20000)), 'Linux', '13', "
        "concat('2.', toString(number % 3)) FROM numbers(" +
        std::to_string(envelopes) + ")");
    // Each session gets the same env and attempt values as its envelope, and the same start times
    // as the envelope rows.
    store.execute("INSERT INTO " + db +
                  ".sessions (app_key, env, attempt, seq, session_id, start_time, end_time, "
                  "duration, device_id, app_version, os_version, page_names, page_durations) "
                  "SELECT 'bench-summary', number, cityHash64(number), 0, concat('session-', "
                  "toString(number)), " +
                  start + " + number * " + spacing + ", " + start + " + number * " + spacing +
                  " + 300000, 300000, concat('device-', toString(number % 20000)), "
                  "concat('2.', toString(number % 3)), 'Linux 13', ['home'], [1000] FROM "
                  "numbers(" +
                  std::to_string(envelopes) + ")");
    // Event `number` belongs to envelope e = number / 50 at seq = number % 50; for example, number
    // 123 lands in e = 2, seq = 23, at start + 2 * spacing + 23,000.
    store.execute("INSERT INTO " + db +
                  ".events (app_key, env, attempt, seq, session_id, kind, name, ts, acc, "
                  "properties, device_id) SELECT 'bench-summary', intDiv(number, " +
                  std::to_string(kEventsPerEnvelope) + ") AS e, cityHash64(e), number % " +
                  std::to_string(kEventsPerEnvelope) +
                  ", concat('session-', toString(e)), 'event', concat('event-', toString(number % "
                  "20)), " +
                  start + " + e * " + spacing + " + (number % " +
                  std::to_string(kEventsPerEnvelope) +
                  ") * 1000, 1, '{}', concat('device-', toString(e % 20000)) FROM numbers(" +
                  std::to_string(settings.events) + ")");
    std::printf("clickhouse: %lld events written in %.1f s\n",
                static_cast<long long>(settings.events), secondsSince(started));
    // ClickHouse always gets three rounds, whatever the event count.
    timeSummary("clickhouse", store, settings.events, 3);
}

bool wanted(const Settings& settings, const std::string& store) {
    return settings.only.empty() || settings.only == store;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // Flags are read in pairs, so a trailing argument with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--seconds") {
            // A non-numeric or non-positive value parses to at most 0 and is raised to 1.
            settings.seconds = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--workers") {
            settings.workers = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--senders") {
            settings.senders = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--events") {
            // At least one envelope's worth of events is always written.
            settings.events = std::max<std::int64_t>(kEventsPerEnvelope, std::atoll(value.c_str()));
        } else if (arg == "--only") {
            settings.only = value;
        } else if (arg == "--skip") {
            settings.skip = value;
        } else if (arg == "--clickhouse") {
            settings.clickhouse = value;
        } else {
            std::fprintf(stderr,
                         "usage: bench_pulse_collector [--seconds N] [--senders N] [--workers N] "
                         "[--events N] "
                         "[--only sqlite|clickhouse] [--skip uploads|summary] "
                         "[--clickhouse HOST:PORT]\n");
            return 2;
        }
    }
    // A per-process temporary directory holds the SQLite files, the logs and the local ClickHouse
    // server's data.
    const fs::path dir =
        fs::temp_directory_path() / ("bench-pulse-collector-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // A local server is started only when ClickHouse runs and --clickhouse names no server.
    std::unique_ptr<ClickHouseServer> server;
    std::string clickhouse;
    if (wanted(settings, "clickhouse")) {
        if (settings.clickhouse) {
            clickhouse = *settings.clickhouse;
        } else {
            server = std::make_unique<ClickHouseServer>(dir / "clickhouse");
            clickhouse = "127.0.0.1:" + std::to_string(server->httpPort());
        }
    }
    // The database names carry the pid, so runs against an external server each get new databases.
    const std::string suffix = std::to_string(::getpid());

    if (settings.skip != "uploads") {
        if (wanted(settings, "sqlite")) {
            uploads("sqlite", {"--db", (dir / "uploads.db").string()}, settings, dir);
        }
        if (wanted(settings, "clickhouse")) {
            uploads("clickhouse",
                    {"--store", "clickhouse://" + clickhouse + "/bench_uploads_" + suffix},
                    settings, dir);
        }
    }
    if (settings.skip != "summary") {
        if (wanted(settings, "sqlite")) sqliteSummary(settings, dir);
        if (wanted(settings, "clickhouse")) {
            // std::get throws if parse returns anything other than an Address.
            const auto address = std::get<ClickHouseStore::Address>(ClickHouseStore::Address::parse(
                "clickhouse://" + clickhouse + "/bench_summary_" + suffix));
            clickhouseSummary(settings, address);
        }
    }
    // The server is stopped before its directory under `dir` is removed.
    server.reset();
    fs::remove_all(dir);
    return 0;
}
