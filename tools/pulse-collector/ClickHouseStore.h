// The collector's ClickHouse store (see PulseStore.h), over ClickHouse's HTTP interface:
// several collectors can share one ClickHouse, which is how a deployment outgrows one
// machine.
//
// Tables (created when missing, in the database the address names):
//   envelopes  one row per envelope with the device and application values it carried
//              (ReplacingMergeTree keyed by app key and envelope, by day of the envelope)
//   sessions   with their pages and positions as arrays, by day of the session's start
//   events     by day of the event;  errors  by day of the error
// Every row carries its envelope's key (a hash of guid and signature) and the id of the
// attempt that wrote it. An attempt writes the sessions, events and errors first and the
// envelope row last, so the envelope row says the attempt is complete; the queries count
// only the rows of one complete attempt per envelope (the latest), so an envelope stored
// twice (two collectors at once, or an answer lost after the write) is counted once, and
// the rows of an attempt that failed half way are never counted.
//
// Writes are batched: store() queues the envelope's rows and waits; one writer thread
// takes everything waiting (up to a size, after a few ms to gather) into one INSERT per
// table as soon as the previous batch is written, so an envelope waits for about one
// batch (at most a second to gather) and is answered only once its rows are written.
// Envelopes whose key is already in the table, or twice in one batch, are answered
// Duplicate and get no envelope row again (so their other rows, written meanwhile, never
// count). A ClickHouse that cannot be reached or refuses throws Unavailable (the
// server answers 503); the schema is created on the first write or query that reaches it.
//
// Thread-safe: the server's workers share one instance.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "CollectorEnvelope.h"
#include "PulseStore.h"

class ClickHouseStore final : public PulseStore {
  public:
    struct Address {
        std::string host;
        int port = 8123;
        std::string database;
        // "clickhouse://HOST:PORT/DATABASE" (the database a name of letters, digits and
        // "_"), or what is wrong with it.
        static std::variant<Address, std::string> parse(const std::string& text);
        std::string text() const;
    };
    struct Options {
        // A batch holds at most this many rows of all tables (one envelope more when a
        // single one is larger).
        std::size_t maxBatchRows = 100000;
        // How long a batch waits for more envelopes after its first (at most 1000 ms; it
        // goes at once when full). Uploads answered together come back together: a few
        // ms gather them into one batch.
        long gatherMs = 5;
        long connectTimeoutMs = 2000;
        long requestTimeoutMs = 30000;
    };

    // Does not throw when ClickHouse is down: the first write or query that reaches it
    // creates the schema.
    explicit ClickHouseStore(Address address);
    ClickHouseStore(Address address, Options options);
    // Writes what is queued, then returns.
    ~ClickHouseStore();
    ClickHouseStore(const ClickHouseStore&) = delete;
    ClickHouseStore& operator=(const ClickHouseStore&) = delete;

    Outcome store(const CollectorEnvelope::Opened& opened, std::int64_t receivedMs) override;

    std::vector<AppCount> apps() override;
    bool hasApp(const std::string& key) override;
    Summary summary(const std::string& key, const std::vector<std::int64_t>& bounds,
                    std::size_t top) override;
    std::vector<Cohort> retention(const std::string& key,
                                  const std::vector<std::int64_t>& bounds) override;
    std::vector<std::int64_t> funnel(const std::string& key, const std::vector<std::string>& steps,
                                     std::int64_t fromMs, std::int64_t toMs) override;

    // A statement run as it is (for tests and the benchmark): its answer in TabSeparated.
    std::string execute(const std::string& sql);
    // INSERT statements sent so far (one per table and batch).
    std::uint64_t inserts() const;

  private:
    struct Pending;
    class Http;
    using Rows = std::vector<std::vector<std::string>>;

    void ensureSchema();
    Rows select(const std::string& sql);
    void writeLoop();
    void flush(std::vector<Pending*>& batch);

    const Address address_;
    const Options options_;
    std::unique_ptr<Http> http_;
    std::mutex schemaMutex_;
    bool schemaReady_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Pending*> queue_;
    std::size_t queuedRows_ = 0;
    bool stopping_ = false;
    std::atomic<std::uint64_t> inserts_{0};
    std::thread writer_;
};
