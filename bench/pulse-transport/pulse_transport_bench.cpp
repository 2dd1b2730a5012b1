// Analytics envelopes end to end over loopback: 1,000 envelopes of 100 events each are
// packed (serialised, deflated, signed), opened and stored by the collector's own code
// without HTTP, then uploaded to a collector on 127.0.0.1 through the platform's HTTP
// client (the library's upload path) with 1, 2 and 8 concurrent senders, next to the same
// envelopes posted by the curl program in a shell loop (1, 2 and 8 loops) in the same run.
// Each upload phase starts on a fresh database, and every stored row is counted after it.
// Prints envelopes/s, requests/s with p50/p99 latency, and our/curl ratios.
//
//   bench_pulse_transport [--envelopes N] [--events N] [--curl N]
//   (defaults: 1000 envelopes, 100 events, 200 envelopes per curl phase)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CollectorConfig.h"
#include "CollectorEnvelope.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "platform/Log.h"
#include "platform/http/HttpClient.h"
#include "support/pulse/TestEnvelope.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Bytes;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Phase {
    std::size_t requests = 0;
    std::size_t failures = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;

    double perSecond() const { return seconds > 0 ? requests / seconds : 0; }
    double percentile(double p) {
        if (latenciesMs.empty()) return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        const auto index = static_cast<std::size_t>(p * (latenciesMs.size() - 1) + 0.5);
        return latenciesMs[index];
    }
};

int countRows(const fs::path& db, const char* table) {
    sqlite3* handle = nullptr;
    int count = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return count;
}

// A collector on a fresh database for one phase.
class Collector {
  public:
    Collector(const fs::path& db, const CollectorConfig& config) : db_(db) {
        fs::remove(db);
        store_ = std::make_unique<CollectorStore>(db);
        CollectorServer::Options options;
        options.port = 0;
        options.workers = 8;
        server_ = std::make_unique<CollectorServer>(*store_, config, options);
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~Collector() {
        server_->stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/app_logs"; }
    int stored() const { return countRows(db_, "envelopes"); }
    int events() const { return countRows(db_, "events"); }

  private:
    fs::path db_;
    std::unique_ptr<CollectorStore> store_;
    std::unique_ptr<CollectorServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Runs `senders` threads at once, each sending its share through `send(k, latencies,
// failures)`, and gathers their latencies and failures into one timed phase.
Phase runSenders(std::size_t senders,
                 const std::function<void(std::size_t, std::vector<double>&, std::size_t&)>& send) {
    Phase phase;
    std::mutex mutex;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < senders; ++k) {
        threads.emplace_back([&, k] {
            std::vector<double> latencies;
            std::size_t failures = 0;
            send(k, latencies, failures);
            std::lock_guard lock(mutex);
            phase.latenciesMs.insert(phase.latenciesMs.end(), latencies.begin(), latencies.end());
            phase.failures += failures;
        });
    }
    for (auto& thread : threads) thread.join();
    phase.seconds = secondsSince(start);
    phase.requests = phase.latenciesMs.size();
    return phase;
}

// `senders` threads share the envelopes (sender k takes every k-th) and post each through
// the platform's HTTP client as the library's upload worker does.
Phase uploadWithClient(const std::string& url, const std::vector<Bytes>& envelopes,
                       std::size_t senders) {
    return runSenders(
        senders, [&](std::size_t k, std::vector<double>& latencies, std::size_t& failures) {
            for (std::size_t i = k; i < envelopes.size(); i += senders) {
                platform::HttpRequest request;
                request.url = url;
                request.method = "POST";
                request.headers = {{"Msg-Type", "envelope"}, {"Content-Type", "envelope"}};
                request.body = platform::HttpBody::bytes(envelopes[i]);
                const auto sent = Clock::now();
                const auto result = platform::HttpClient::shared().sendSynchronous(request);
                latencies.push_back(secondsSince(sent) * 1000);
                if (!result.response || result.response->statusCode != 200 ||
                    result.response->header("Content-Type") != "application/thrift") {
                    ++failures;
                }
            }
        });
}

// `loops` shell loops each post their share of the envelope files with one curl process
// per envelope, printing the status and the time each took.
Phase uploadWithCurl(const std::string& url, const std::vector<fs::path>& files, std::size_t loops,
                     const fs::path& dir) {
    std::vector<fs::path> lists;
    for (std::size_t k = 0; k < loops; ++k) {
        lists.push_back(dir / ("curl-list-" + std::to_string(k)));
        std::ofstream list(lists.back());
        for (std::size_t i = k; i < files.size(); i += loops) list << files[i].string() << "\n";
    }
    return runSenders(
        loops, [&](std::size_t k, std::vector<double>& latencies, std::size_t& failures) {
            const std::string command =
                "while read f; do curl -s -o /dev/null -w '%{http_code} %{time_total}\\n' "
                "-H 'Msg-Type: envelope' -H 'Content-Type: envelope' --data-binary \"@$f\" '" +
                url + "'; done < '" + lists[k].string() + "'";
            FILE* out = popen(command.c_str(), "r");
            if (!out) return;
            int status = 0;
            double seconds = 0;
            while (std::fscanf(out, "%d %lf", &status, &seconds) == 2) {
                latencies.push_back(seconds * 1000);
                if (status != 200) ++failures;
            }
            pclose(out);
        });
}

std::size_t argument(int argc, char** argv, const char* name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name) return std::strtoul(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argument(argc, argv, "--envelopes", 1000);
    const std::size_t events = argument(argc, argv, "--events", 100);
    const std::size_t curlCount = std::min(count, argument(argc, argv, "--curl", 200));
    platform::setLogSink([](std::string_view) {});  // one line per request would drown the figures

    const fs::path dir =
        fs::temp_directory_path() / ("bench-pulse-transport-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto config = std::get<CollectorConfig>(CollectorConfig::fromText(
        R"({"report_policy": 6, "report_interval": 90, "defcon": 0})", 1765620000000));

    // Packing: each envelope its own report (one session of `events` events).
    std::vector<PTUALogEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(TestEnvelope::sampleEntry(1, static_cast<int>(events)));
    }
    std::vector<Bytes> envelopes;
    TestEnvelopeIdentity identity;
    const auto packStart = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        identity.serialNum = static_cast<std::int32_t>(i + 1);
        identity.tsSecs = 1765620000 + static_cast<std::int32_t>(i);
        const PTEnvelope envelope = TestEnvelope::make(entries[i], identity);
        if (!identity.signature) {
            const auto hex = *envelope.signature();
            Bytes signature(32);
            for (std::size_t b = 0; b < 32; ++b) {
                signature[b] =
                    static_cast<std::uint8_t>(std::stoi(hex.substr(2 * b, 2), nullptr, 16));
            }
            identity.signature = signature;
        }
        envelopes.push_back(TestEnvelope::bytes(envelope));
    }
    const double packSeconds = secondsSince(packStart);
    std::size_t totalBytes = 0;
    for (const auto& e : envelopes) totalBytes += e.size();

    // The collector's work without HTTP: open (check, inflate, decode), then store. The
    // first pass warms the allocator and the file cache, as the server is warm later on.
    double openSeconds = 0, storeSeconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        openSeconds = storeSeconds = 0;
        const fs::path db = dir / ("direct" + std::to_string(pass) + ".db");
        CollectorStore store(db);
        for (std::size_t i = 0; i < count; ++i) {
            const auto opened = Clock::now();
            auto result = CollectorEnvelope::open(envelopes[i]);
            openSeconds += secondsSince(opened);
            const auto storing = Clock::now();
            store.store(std::get<CollectorEnvelope::Opened>(result), 0);
            storeSeconds += secondsSince(storing);
        }
    }

    std::vector<fs::path> files;
    for (std::size_t i = 0; i < curlCount; ++i) {
        files.push_back(dir / (std::to_string(i) + "_envelope.log"));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(envelopes[i].data()),
                   static_cast<std::streamsize>(envelopes[i].size()));
    }

    double load = 0;
    if (std::ifstream loadavg("/proc/loadavg"); loadavg) loadavg >> load;
    std::printf(
        "pulse-transport: %zu envelopes of %zu events, %zu bytes each on average; "
        "load average %.1f, %u cores\n\n",
        count, events, totalBytes / std::max<std::size_t>(count, 1), load,
        std::thread::hardware_concurrency());
    std::printf("%-44s %10.0f envelopes/s\n", "packed (serialise, deflate, sign)",
                count / packSeconds);
    std::printf("%-44s %10.0f envelopes/s\n", "opened by the collector (check, inflate, decode)",
                count / openSeconds);
    std::printf("%-44s %10.0f envelopes/s\n", "stored by the collector (SQLite, no HTTP)",
                count / storeSeconds);

    struct Row {
        std::size_t senders;
        Phase ours, curl;
        int stored, curlStored;
    };
    std::vector<Row> rows;
    bool allStored = true;
    for (std::size_t senders : {1, 2, 8}) {
        Row row{senders, {}, {}, 0, 0};
        {
            Collector collector(dir / "ours.db", config);
            row.ours = uploadWithClient(collector.url(), envelopes, senders);
            row.stored = collector.stored();
            allStored = allStored && row.stored == static_cast<int>(count) &&
                        collector.events() == static_cast<int>(count * events);
        }
        {
            Collector collector(dir / "curl.db", config);
            row.curl = uploadWithCurl(collector.url(), files, senders, dir);
            row.curlStored = collector.stored();
        }
        rows.push_back(std::move(row));
    }

    const Row& first = rows.front();
    std::printf("%-44s %10.0f envelopes/s (%d of %zu stored, %zu failed)\n\n",
                "uploaded and stored, 1 sender (HTTP client)", first.ours.perSecond(), first.stored,
                count, first.ours.failures);
    std::printf(
        "senders | HTTP client: req/s  p50 ms  p99 ms | curl loop: req/s  p50 ms  p99 ms "
        "| req/s ratio\n");
    for (Row& row : rows) {
        std::printf("%7zu | %18.0f %7.2f %7.2f | %16.0f %7.2f %7.2f | %10.2fx\n", row.senders,
                    row.ours.perSecond(), row.ours.percentile(0.5), row.ours.percentile(0.99),
                    row.curl.perSecond(), row.curl.percentile(0.5), row.curl.percentile(0.99),
                    row.curl.perSecond() > 0 ? row.ours.perSecond() / row.curl.perSecond() : 0);
    }
    std::printf(
        "\nHTTP client phases: %zu envelopes each; curl phases: %zu each (%s).\n", count, curlCount,
        rows.back().curlStored == static_cast<int>(curlCount) ? "all stored" : "NOT all stored");
    std::printf("Every HTTP client phase stored every envelope and event: %s\n",
                allStored ? "yes" : "NO");
    fs::remove_all(dir);
    return allStored ? 0 : 1;
}
