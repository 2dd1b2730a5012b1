// The collector's database: one SQLite file in WAL mode holding every accepted envelope
// with its sessions (and their pages and positions), events, errors and the device and
// application values it carried. Each envelope is stored in one transaction, and an
// envelope seen before (the same guid and signature) is not stored again.
//
// Thread-safe: the server's workers share one instance; writes take turns on one
// connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "CollectorEnvelope.h"

struct sqlite3;

class CollectorStore {
  public:
    enum class Outcome { Stored, Duplicate };

    // Opens (creating when missing) the database and its tables. Throws
    // std::runtime_error with SQLite's message when the file cannot be used.
    explicit CollectorStore(const std::filesystem::path& file);
    ~CollectorStore();
    CollectorStore(const CollectorStore&) = delete;
    CollectorStore& operator=(const CollectorStore&) = delete;

    // Throws std::runtime_error when SQLite fails; nothing of the envelope is kept then.
    Outcome store(const CollectorEnvelope::Opened& opened, std::int64_t receivedMs);

  private:
    class Statements;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
};
