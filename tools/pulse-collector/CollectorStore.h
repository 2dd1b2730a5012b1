// The collector's SQLite store (see PulseStore.h): one SQLite file in WAL mode holding every
// accepted envelope with its sessions (and their pages and positions), events, errors and the
// device and application values it carried. Each envelope is stored in one transaction, and an
// envelope seen before (the same guid and signature) is not stored again.
//
// Thread-safe: the server's workers share one instance; writes take turns on one
// connection, queries on a second one (in WAL mode they do not wait for the writes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CollectorEnvelope.h"
#include "PulseStore.h"

struct sqlite3;

class CollectorStore final : public PulseStore {
  public:
    // Opens (creating when missing) the database and its tables. Throws
    // std::runtime_error with SQLite's message when the file cannot be used.
    explicit CollectorStore(const std::filesystem::path& file);
    ~CollectorStore();
    CollectorStore(const CollectorStore&) = delete;
    CollectorStore& operator=(const CollectorStore&) = delete;

    // Throws std::runtime_error when SQLite fails; nothing of the envelope is kept then.
    Outcome store(const CollectorEnvelope::Opened& opened, std::int64_t receivedMs) override;

    std::vector<AppCount> apps() override;
    bool hasApp(const std::string& key) override;
    Summary summary(const std::string& key, const std::vector<std::int64_t>& bounds,
                    std::size_t top) override;
    std::vector<Cohort> retention(const std::string& key,
                                  const std::vector<std::int64_t>& bounds) override;
    std::vector<std::int64_t> funnel(const std::string& key, const std::vector<std::string>& steps,
                                     std::int64_t fromMs, std::int64_t toMs) override;

  private:
    class Statements;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
    std::mutex readMutex_;
    sqlite3* reader_ = nullptr;
};
