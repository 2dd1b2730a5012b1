#include "plugins/sql-database/SQLStatementRunner.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/HSBase64.h"
#include "bridge/HSJSONText.h"
#include "platform/Text.h"
#include "plugins/sql-database/StatementCache.h"

namespace sqldb {

using platform::Json;

namespace {

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The engine's error text may quote bytes of a stored schema; the page only takes UTF-8.
std::string engineText(const char* text) {
    if (text == nullptr) return {};
    std::string value(text);
    if (platform::isValidUtf8(value)) return value;
    std::string cleaned;
    for (unsigned char c : value) cleaned += c < 0x80 ? static_cast<char>(c) : '?';
    return cleaned;
}

// Writes rows of one statement as JSON objects into `out`, with each column's key
// rendered once. Each row is written through a pointer into room made for the longest
// text the row could need, so a row costs one room check, not one per piece; finish()
// trims `out` to what was written. A statement with two usable columns of the same name
// takes the slow road through readRow(), whose dictionary keeps the first key's place and
// the last value.
class RowWriter {
  public:
    RowWriter(sqlite3_stmt* statement, std::string& out)
        : statement_(statement), out_(out), length_(out.size()) {
        const int count = sqlite3_column_count(statement);
        const auto columns = static_cast<std::size_t>(count);
        keys_.resize(columns);
        types_.resize(columns);
        bytes_.resize(columns);
        std::set<std::string_view> seen;
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (name == nullptr || !platform::isValidUtf8(name)) continue;
            if (!seen.insert(name).second) duplicates_ = true;
            std::string& key = keys_[static_cast<std::size_t>(i)];
            hs_appendJSONString(key, name);
            key += ':';
            fixedRoom_ += key.size() + 1;
        }
    }

    // The current row, after a comma unless it is the first.
    void write() {
        if (duplicates_) {
            out_.resize(length_);
            if (!first_) out_ += ',';
            first_ = false;
            out_ += SQLStatementRunner::readRow(statement_).dump();
            length_ = out_.size();
            return;
        }
        std::size_t room = fixedRoom_;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i].empty()) continue;
            const int column = static_cast<int>(i);
            const int type = sqlite3_column_type(statement_, column);
            types_[i] = type;
            switch (type) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    room += kHSJSONMaxNumberLength;
                    break;
                case SQLITE_TEXT: {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
                    const int length = sqlite3_column_bytes(statement_, column);
                    bytes_[i] = std::string_view(text ? text : "",
                                                 text ? static_cast<std::size_t>(length) : 0);
                    room += 6 * bytes_[i].size() + 2;  // every byte escaped as \u00XX
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* blob =
                        static_cast<const char*>(sqlite3_column_blob(statement_, column));
                    const int length = sqlite3_column_bytes(statement_, column);
                    bytes_[i] = std::string_view(blob ? blob : "",
                                                 blob ? static_cast<std::size_t>(length) : 0);
                    room += (bytes_[i].size() + 2) / 3 * 4 + 2;
                    break;
                }
                default:
                    room += 4;
                    break;
            }
        }

        char* p = makeRoom(room);
        if (!first_) *p++ = ',';
        first_ = false;
        *p++ = '{';
        bool firstColumn = true;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const std::string& key = keys_[i];
            if (key.empty()) continue;
            const int column = static_cast<int>(i);
            switch (types_[i]) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    // Integers are read as doubles: past 2^53 they lose precision.
                    p = open(p, key, firstColumn);
                    p = hs_writeJSONDouble(p, sqlite3_column_double(statement_, column));
                    break;
                case SQLITE_TEXT: {
                    // Checked as UTF-8 in the pass that escapes it; text that is not
                    // leaves the column out.
                    char* const mark = p;
                    const bool wasFirst = firstColumn;
                    if (char* end = hs_writeJSONString(open(p, key, firstColumn), bytes_[i])) {
                        p = end;
                    } else {
                        p = mark;
                        firstColumn = wasFirst;
                    }
                    break;
                }
                case SQLITE_BLOB: {
                    p = open(p, key, firstColumn);
                    const std::string base64 = SQLStatementRunner::getBlobAsBase64String(
                        bytes_[i].data(), static_cast<int>(bytes_[i].size()));
                    *p++ = '"';
                    std::memcpy(p, base64.data(), base64.size());
                    p += base64.size();
                    *p++ = '"';
                    break;
                }
                case SQLITE_NULL:
                    p = open(p, key, firstColumn);
                    std::memcpy(p, "null", 4);
                    p += 4;
                    break;
                default:
                    break;
            }
        }
        *p++ = '}';
        length_ = static_cast<std::size_t>(p - out_.data());
    }

    // Trims `out` to the rows written; call it before anything else touches `out`.
    void finish() { out_.resize(length_); }

  private:
    char* makeRoom(std::size_t room) {
        if (out_.size() - length_ < room) out_.resize(std::max(length_ + room, out_.size() * 2));
        return out_.data() + length_;
    }

    static char* open(char* p, const std::string& key, bool& first) {
        if (!first) *p++ = ',';
        first = false;
        std::memcpy(p, key.data(), key.size());
        return p + key.size();
    }

    sqlite3_stmt* statement_;
    std::string& out_;
    std::size_t length_;                   // what was written; out_ may hold spare room past it
    std::vector<std::string> keys_;        // "name": per column; empty for a column left out
    std::vector<int> types_;               // the current row's storage class per column
    std::vector<std::string_view> bytes_;  // the current row's text and blob bytes
    std::size_t fixedRoom_ = 3;            // braces, comma and each key with its comma
    bool duplicates_ = false;
    bool first_ = true;
};

}  // namespace

bool SQLStatementRunner::run(sqlite3* db, const std::string& sql, const Json& params,
                             std::string& out) {
    const std::int64_t before = sqlite3_total_changes64(db);
    sqlite3_stmt* statement = StatementCache::take(db, sql);
    if (statement == nullptr &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        out += captureSQLiteErrorFromDb(db).dump();
        sqlite3_finalize(statement);
        return false;
    }

    if (statement != nullptr && params.is_array()) {
        int index = 1;
        for (const Json& value : params) bindStatement(statement, value, index++);
    }

    const std::size_t start = out.size();
    out += "{\"rows\":[";
    bool failed = false;
    // Text without a statement (blank, or only a comment) prepares to nothing: it runs
    // as a statement that returns no rows.
    if (statement != nullptr) {
        RowWriter rows(statement, out);
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                rows.write();
            } else if (step != SQLITE_DONE) {
                failed = true;
                break;
            } else {
                break;
            }
        }
        rows.finish();
    }
    if (failed) {
        out.resize(start);
        out += captureSQLiteErrorFromDb(db).dump();
        sqlite3_finalize(statement);
        return false;
    }
    StatementCache::give(db, sql, statement);

    const std::int64_t now = sqlite3_total_changes64(db);
    out += "],\"rowsAffected\":";
    out += std::to_string(now - before);
    const sqlite3_int64 lastRowId = sqlite3_last_insert_rowid(db);
    // The test is on the connection's running total, so every later statement of a
    // connection that ever changed a row reports the last row id too.
    if (now >= 1 && lastRowId != 0) {
        out += ",\"insertId\":";
        out += std::to_string(lastRowId);
    }
    out += '}';
    return true;
}

void SQLStatementRunner::bindStatement(sqlite3_stmt* statement, const Json& value, int index) {
    switch (value.type()) {
        case Json::value_t::null:
            sqlite3_bind_null(statement, index);
            break;
        case Json::value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            if (number >= INT32_MIN && number <= INT32_MAX) {
                sqlite3_bind_int(statement, index, static_cast<int>(number));
            } else {
                sqlite3_bind_int64(statement, index, number);
            }
            break;
        }
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number <= INT32_MAX) {
                sqlite3_bind_int(statement, index, static_cast<int>(number));
            } else if (number <= static_cast<std::uint64_t>(INT64_MAX)) {
                sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(number));
            } else {
                // Past the signed 64-bit range: bound as its decimal text, losing nothing.
                bindText(statement, index, std::to_string(number));
            }
            break;
        }
        case Json::value_t::number_float:
            sqlite3_bind_double(statement, index, value.get<double>());
            break;
        case Json::value_t::boolean:
            bindText(statement, index, value.get<bool>() ? "1" : "0");
            break;
        case Json::value_t::string:
            bindText(statement, index, value.get_ref<const std::string&>());
            break;
        default:
            // Arrays and objects are stored as their text form.
            bindText(statement, index, value.dump(-1, ' ', false, Json::error_handler_t::replace));
            break;
    }
}

Json SQLStatementRunner::captureSQLiteErrorFromDb(sqlite3* db) {
    Json error = Json::object();
    error["code"] = mapSQLiteErrorCode(sqlite3_errcode(db));
    error["message"] = engineText(sqlite3_errmsg(db));
    return error;
}

int SQLStatementRunner::mapSQLiteErrorCode(int engineCode) {
    switch (engineCode & 0xFF) {
        case SQLITE_ERROR:
            return 5;
        case SQLITE_FULL:
            return 4;
        case SQLITE_CONSTRAINT:
            return 6;
        default:
            return 0;
    }
}

std::string SQLStatementRunner::getBlobAsBase64String(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) return {};
    return hs_base64EncodedString(
        std::span(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length)));
}

Json SQLStatementRunner::readRow(sqlite3_stmt* statement) {
    Json row = Json::object();
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        if (name == nullptr || !platform::isValidUtf8(name)) continue;
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                // Integers are read as doubles: past 2^53 they lose precision.
                row[name] = sqlite3_column_double(statement, i);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                const int length = sqlite3_column_bytes(statement, i);
                std::string_view bytes(text ? text : "",
                                       text ? static_cast<std::size_t>(length) : 0);
                if (platform::isValidUtf8(bytes)) row[name] = std::string(bytes);
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_column_blob(statement, i);
                row[name] = getBlobAsBase64String(blob, sqlite3_column_bytes(statement, i));
                break;
            }
            case SQLITE_NULL:
                row[name] = nullptr;
                break;
            default:
                break;
        }
    }
    return row;
}

}  // namespace sqldb
