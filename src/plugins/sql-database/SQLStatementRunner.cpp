#include "plugins/sql-database/SQLStatementRunner.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/HSBase64.h"
#include "bridge/HSJSONText.h"
#include "plugins/sql-database/JsonText.h"
#include "plugins/sql-database/Utf8.h"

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
    if (isValidUtf8(value)) return value;
    std::string cleaned;
    for (unsigned char c : value) cleaned += c < 0x80 ? static_cast<char>(c) : '?';
    return cleaned;
}

// Writes rows of one statement as JSON objects, with each column's key rendered once.
// A statement with two usable columns of the same name takes the slow road through
// readRow(), whose dictionary keeps the first key's place and the last value.
class RowWriter {
  public:
    explicit RowWriter(sqlite3_stmt* statement) : statement_(statement) {
        const int count = sqlite3_column_count(statement);
        keys_.resize(static_cast<std::size_t>(count));
        std::set<std::string_view> seen;
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (name == nullptr || !isValidUtf8(name)) continue;
            if (!seen.insert(name).second) duplicates_ = true;
            std::string& key = keys_[static_cast<std::size_t>(i)];
            appendJsonString(key, name);
            key += ':';
        }
    }

    void write(std::string& out) const {
        if (duplicates_) {
            out += SQLStatementRunner::readRow(statement_).dump();
            return;
        }
        out += '{';
        bool first = true;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const std::string& key = keys_[i];
            if (key.empty()) continue;
            const int column = static_cast<int>(i);
            switch (sqlite3_column_type(statement_, column)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    // Integers are read as doubles: past 2^53 they lose precision.
                    open(out, key, first);
                    appendJsonDouble(out, sqlite3_column_double(statement_, column));
                    break;
                case SQLITE_TEXT: {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
                    const int length = sqlite3_column_bytes(statement_, column);
                    const std::string_view bytes(text ? text : "",
                                                 text ? static_cast<std::size_t>(length) : 0);
                    // Checked as UTF-8 in the pass that escapes it; text that is not
                    // leaves the column out.
                    const std::size_t mark = out.size();
                    const bool wasFirst = first;
                    open(out, key, first);
                    if (!hs_appendJSONString(out, bytes)) {
                        out.resize(mark);
                        first = wasFirst;
                    }
                    break;
                }
                case SQLITE_BLOB: {
                    const void* blob = sqlite3_column_blob(statement_, column);
                    open(out, key, first);
                    out += '"';
                    out += SQLStatementRunner::getBlobAsBase64String(
                        blob, sqlite3_column_bytes(statement_, column));
                    out += '"';
                    break;
                }
                case SQLITE_NULL:
                    open(out, key, first);
                    out += "null";
                    break;
                default:
                    break;
            }
        }
        out += '}';
    }

  private:
    static void open(std::string& out, const std::string& key, bool& first) {
        if (!first) out += ',';
        first = false;
        out += key;
    }

    sqlite3_stmt* statement_;
    std::vector<std::string> keys_;  // "name": per column; empty for a column left out
    bool duplicates_ = false;
};

}  // namespace

bool SQLStatementRunner::run(sqlite3* db, const std::string& sql, const Json& params,
                             std::string& out) {
    const std::int64_t before = sqlite3_total_changes64(db);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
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
        RowWriter rows(statement);
        bool first = true;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                if (!first) out += ',';
                first = false;
                rows.write(out);
            } else if (step != SQLITE_DONE) {
                failed = true;
                break;
            } else {
                break;
            }
        }
    }
    if (failed) {
        out.resize(start);
        out += captureSQLiteErrorFromDb(db).dump();
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_finalize(statement);

    const std::int64_t now = sqlite3_total_changes64(db);
    out += "],\"rowsAffected\":";
    appendJsonInteger(out, now - before);
    const sqlite3_int64 lastRowId = sqlite3_last_insert_rowid(db);
    // The test is on the connection's running total, so every later statement of a
    // connection that ever changed a row reports the last row id too.
    if (now >= 1 && lastRowId != 0) {
        out += ",\"insertId\":";
        appendJsonInteger(out, lastRowId);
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
        if (name == nullptr || !isValidUtf8(name)) continue;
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
                if (isValidUtf8(bytes)) row[name] = std::string(bytes);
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
