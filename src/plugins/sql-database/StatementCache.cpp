#include "plugins/sql-database/StatementCache.h"

#include <sqlite3.h>

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace sqldb {

namespace {

constexpr std::size_t kKeptPerConnection = 16;
// Statements longer than this are rarely sent twice; keeping them would only hold memory.
constexpr std::size_t kLongestKeptText = 4096;

struct Kept {
    std::string sql;
    sqlite3_stmt* statement;
};

// Neither is ever destroyed: connections may close while the program exits, after
// function-local statics made later than their owners are gone.
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}

// Per connection, most recently given last.
std::map<sqlite3*, std::deque<Kept>>& kept() {
    static auto* k = new std::map<sqlite3*, std::deque<Kept>>;
    return *k;
}

}  // namespace

sqlite3_stmt* StatementCache::take(sqlite3* db, const std::string& sql) {
    std::lock_guard guard(lock());
    const auto it = kept().find(db);
    if (it == kept().end()) return nullptr;
    auto& list = it->second;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (entry->sql != sql) continue;
        sqlite3_stmt* statement = entry->statement;
        list.erase(std::next(entry).base());
        return statement;
    }
    return nullptr;
}

void StatementCache::give(sqlite3* db, const std::string& sql, sqlite3_stmt* statement) {
    if (statement == nullptr) return;
    if (sql.size() > kLongestKeptText) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    sqlite3_stmt* evicted = nullptr;
    {
        std::lock_guard guard(lock());
        auto& list = kept()[db];
        list.push_back({sql, statement});
        if (list.size() > kKeptPerConnection) {
            evicted = list.front().statement;
            list.pop_front();
        }
    }
    sqlite3_finalize(evicted);
}

int StatementCache::close(sqlite3* db) {
    if (db == nullptr) return SQLITE_OK;
    std::deque<Kept> list;
    {
        std::lock_guard guard(lock());
        const auto it = kept().find(db);
        if (it != kept().end()) {
            list = std::move(it->second);
            kept().erase(it);
        }
    }
    for (const Kept& entry : list) sqlite3_finalize(entry.statement);
    return sqlite3_close(db);
}

}  // namespace sqldb
