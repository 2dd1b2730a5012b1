/*
 * Stores collector envelopes in ClickHouse through its HTTP interface and answers aggregate
 * queries (apps, summary, retention, funnel) from what was stored. store() turns one envelope into
 * RowBinary rows for four tables, queues them and blocks until the single writer thread has
 * flushed the batch holding them. The writer gathers queued envelopes up to a row limit, writes
 * their sessions, events and errors side by side, then their envelope rows, and answers each
 * caller with Stored, Duplicate or the batch's exception. Every write carries a random odd attempt
 * number, and each query counts only rows whose (env, attempt) pair is the highest attempt found
 * in envelopes. HTTP handles are pooled across threads, and the tables are created on the first
 * call that reaches the server.
 */
#include "ClickHouseStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "EnvelopeColumns.h"
#include "platform/Log.h"

namespace {

// The enum values index kTableNames and Pending::rows, and kTables is their count (4). Loops over
// `t < kEnvelopes` rely on envelopes coming last, so that table is always written separately and
// after the others.
enum Table { kSessions, kEvents, kErrors, kEnvelopes, kTables };
constexpr const char* kTableNames[kTables] = {"sessions", "events", "errors", "envelopes"};

// The tables, in the order of their columns as store() writes them (RowBinary).
std::vector<std::string> schema(const std::string& db) {
    // Shared start of the day partition clause: the millisecond column is divided by 1000 into
    // seconds for toDateTime; each table statement closes the parentheses after naming its own
    // column.
    const std::string day = "PARTITION BY toYYYYMMDD(toDateTime(intDiv(assumeNotNull(";
    // ensureSchema runs these in order, so the database is created before its tables. Envelopes
    // use ReplacingMergeTree(attempt) over (app_key, env), so merges keep the row with the highest
    // attempt for each envelope.
    return {
        "CREATE DATABASE IF NOT EXISTS " + db,
        "CREATE TABLE IF NOT EXISTS " + db + R"sql(.envelopes (
  app_key String, env UInt64, attempt UInt64,
  guid String, signature String, serial_num Int64, ts_secs Int64, length Int64, codex Int64,
  received_ms Int64,
  device_id Nullable(String), mac_address Nullable(String), model Nullable(String),
  os Nullable(String), os_version Nullable(String),
  resolution_height Nullable(Int64), resolution_width Nullable(Int64),
  is_jailbroken Nullable(Int64),
  app_info_key Nullable(String), app_version Nullable(String), package_name Nullable(String),
  sdk_type Nullable(Int64), sdk_version Nullable(String), channel Nullable(String),
  wrapper_type Nullable(String), wrapper_version Nullable(String),
  time_zone Nullable(Int64), language Nullable(String), country Nullable(String),
  carrier Nullable(String), display_name Nullable(String), access_type Nullable(Int64),
  successful_requests Nullable(Int64), failed_requests Nullable(Int64),
  last_request_spent_ms Nullable(Int64), activate_ts Nullable(Int64),
  puid Nullable(String), provider Nullable(String)
) ENGINE = ReplacingMergeTree(attempt) PARTITION BY toYYYYMMDD(toDateTime(ts_secs))
  ORDER BY (app_key, env))sql",
        "CREATE TABLE IF NOT EXISTS " + db + R"sql(.sessions (
  app_key String, env UInt64, attempt UInt64, seq UInt32,
  session_id Nullable(String), start_time Nullable(Int64), end_time Nullable(Int64),
  duration Nullable(Int64),
  device_id Nullable(String), app_version String, os_version String,
  page_names Array(Nullable(String)), page_durations Array(Nullable(Int64)),
  location_lat Array(Nullable(Float64)), location_lng Array(Nullable(Float64)),
  location_ts Array(Nullable(Int64))
) ENGINE = MergeTree )sql" +
            day +
            R"sql(start_time), 1000)))
  ORDER BY (app_key, assumeNotNull(start_time)))sql",
        "CREATE TABLE IF NOT EXISTS " + db + R"sql(.events (
  app_key String, env UInt64, attempt UInt64, seq UInt32,
  session_id Nullable(String), kind String, name Nullable(String), ts Nullable(Int64),
  duration Nullable(Int64), acc Nullable(Int64), properties String, device_id Nullable(String)
) ENGINE = MergeTree )sql" +
            day +
            R"sql(ts), 1000)))
  ORDER BY (app_key, assumeNotNull(ts)))sql",
        "CREATE TABLE IF NOT EXISTS " + db + R"sql(.errors (
  app_key String, env UInt64, attempt UInt64, seq UInt32,
  session_id Nullable(String), ts Nullable(Int64), context Nullable(String),
  source Nullable(Int64)
) ENGINE = MergeTree )sql" +
            day +
            R"sql(ts), 1000)))
  ORDER BY (app_key, assumeNotNull(ts)))sql",
    };
}

// ---- Values and rows ----

using Value = EnvelopeColumns::Value;

// Rows in ClickHouse's RowBinary format (little-endian numbers, strings and arrays after
// their LEB128 length, Nullable values after a byte that is 1 for NULL).
class RowBinary {
  public:
    // Holds a reference to the caller's string and only appends, so several RowBinary objects on
    // the same string continue one body.
    explicit RowBinary(std::string& out) : out_(out) {}
    template <class N>
    void number(N value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out_.append(bytes, sizeof value);
    }
    // LEB128: seven bits per byte, low bits first, high bit set while more follow. Example: 300 is
    // 0b1_0010_1100, written as 0xAC (0x2C with the continuation bit) then 0x02.
    void length(std::uint64_t n) {
        do {
            const auto byte = static_cast<std::uint8_t>(n & 0x7f);
            n >>= 7;
            out_.push_back(static_cast<char>(n ? byte | 0x80 : byte));
        } while (n);
    }
    // The length prefix is the byte count, so the string may hold any bytes, including zero bytes.
    void text(const std::string& s) {
        length(s.size());
        out_.append(s);
    }
    // A Nullable column of the value's own type.
    void value(const Value& v) {
        // An empty variant is NULL: the single byte 1 and no payload. Otherwise 0 and then the
        // payload, whose type is chosen by the alternative held (Int64, Float64 or String), so
        // each value must already have its column's type.
        if (std::holds_alternative<std::monostate>(v)) {
            out_.push_back(1);
            return;
        }
        out_.push_back(0);
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            number(*i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            number(*d);
        } else {
            text(std::get<std::string>(v));
        }
    }
    // Array(Nullable(T)): the element count, then each element with its own null byte; an empty
    // list is the single byte 0.
    void values(const std::vector<Value>& list) {
        length(list.size());
        for (const Value& v : list) value(v);
    }

  private:
    std::string& out_;
};

// The envelope's key: FNV-1a over guid and signature, the same on every collector.
std::uint64_t envelopeKey(const std::string& guid, const std::string& signature) {
    // FNV-1a with the standard 64-bit offset basis and prime; no seed or per-process state, so any
    // collector maps the same guid and signature to the same env.
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&](const std::string& s) {
        for (const unsigned char c : s) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(guid);
    // The separator keeps the split between the two strings in the hashed input, so guid "ab" with
    // signature "c" and guid "a" with signature "bc" hash different byte sequences.
    mix("\n");
    mix(signature);
    return hash;
}

// One generator per thread, seeded once, so concurrent store() calls need no lock. The "| 1" makes
// every attempt odd and so never 0; two writes of one envelope get different attempts with high
// probability.
std::uint64_t newAttempt() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    return random() | 1;
}

// Trims only spaces. Example: an empty os and version "14" give " 14", returned as "14"; both
// empty give " ", returned as "".
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// ---- SQL text ----

// A string literal: quotes, backslashes and control bytes escaped.
std::string quote(const std::string& s) {
    // Backslash-escapes quote and backslash and writes control bytes as \x with two hex digits.
    // Example: it's plus a newline becomes 'it\'s\x0a'. Bytes from 0x80 up are copied unchanged.
    std::string out = "'";
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string unescapeField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case '0':
                out += '\0';
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The whole text must be one number in range: "12a", "" or a value beyond int64 throws, naming the
// text.
std::int64_t integer(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("ClickHouse answered a number as \"" + text + "\"");
    }
    return value;
}

// For env keys, which use all 64 bits and so can exceed the signed range.
std::uint64_t unsignedInteger(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("ClickHouse answered a key as \"" + text + "\"");
    }
    return value;
}

// n bounds make n - 1 periods: 2 bounds are one period, 2000 bounds are 1999.
void checkBounds(const std::vector<std::int64_t>& bounds) {
    if (bounds.size() < 2) throw std::invalid_argument("a range needs two bounds");
    if (bounds.size() > 2000) throw std::invalid_argument("a range of at most 1999 periods");
}

// The periods of `bounds` as the array `bounds` of a query: "WITH [...] AS bounds".
std::string withBounds(const std::vector<std::int64_t>& bounds) {
    // Each bound is wrapped in toInt64 so every element of the array has the same Int64 type.
    std::string out = "WITH [";
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (i) out += ',';
        out += "toInt64(" + std::to_string(bounds[i]) + ")";
    }
    return out + "] AS bounds ";
}

// The index of the period of `bounds` holding `t` (a column known to be in range). The
// periods are nearly even (days of 23 to 25 hours), so it is the index at the average
// length or one beside it.
std::string period(const std::string& t, const std::vector<std::int64_t>& bounds) {
    // Average period length, at least 1. Example: bounds 0, 100, 200, 300 give n = 3 and length
    // 100; t = 150 gives intDiv 1, clamped to the range 0..2.
    const auto n = static_cast<std::int64_t>(bounds.size() - 1);
    const std::int64_t length = std::max<std::int64_t>(1, (bounds.back() - bounds.front()) / n);
    const std::string guess = "least(greatest(intDiv(" + t + " - " + std::to_string(bounds[0]) +
                              ", " + std::to_string(length) + "), 0), " + std::to_string(n - 1) +
                              ")";
    // ClickHouse arrays start at 1, so bounds[guess + 1] is the start of period guess and
    // bounds[guess + 2] its end. With t = 150: 150 < 100 is 0 and 150 >= 200 is 0, so the period
    // stays 1; with t = 99 and a guess of 1 it would become 0.
    return "(" + guess + " - (" + t + " < bounds[" + guess + " + 1]) + (" + t + " >= bounds[" +
           guess + " + 2]))";
}

// Half-open: `from` is included and `to` is not, matching the periods of `bounds`.
std::string inRange(const std::string& column, std::int64_t from, std::int64_t to) {
    return column + " >= " + std::to_string(from) + " AND " + column + " < " + std::to_string(to);
}

}  // namespace

// ---- Address ----

std::variant<ClickHouseStore::Address, std::string> ClickHouseStore::Address::parse(
    const std::string& text) {
    // Returns the Address, or a message for the first rule the text breaks. The prefix test uses
    // rfind at position 0, which only matches at the start.
    const std::string scheme = "clickhouse://";
    const std::string wanted = "wants clickhouse://HOST:PORT/DATABASE, not " + text;
    if (text.rfind(scheme, 0) != 0) return wanted;
    const std::string rest = text.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return wanted;
    const std::string hostPort = rest.substr(0, slash);
    Address address;
    address.database = rest.substr(slash + 1);
    // The database name is spliced into SQL without quoting, so only letters, digits and _ are let
    // through, and an empty name is refused.
    if (address.database.empty() ||
        !std::all_of(address.database.begin(), address.database.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
        return "the database is a name of letters, digits and _: " + text;
    }
    // The last colon splits off the port, so "[::1]:8123" keeps "[::1]" as host; a colon at
    // position 0 means an empty host and is refused.
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0) return wanted;
    address.host = hostPort.substr(0, colon);
    const std::string portText = hostPort.substr(colon + 1);
    int port = 0;
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The port must be all digits and 1 to 65535; "80x", "" and "0" are refused.
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
        return wanted;
    }
    address.port = port;
    // A host in brackets skips the character test so an IPv6 address passes; any other host with
    // one of these characters is refused.
    const bool bracketed = address.host.front() == '[' && address.host.back() == ']';
    if (!bracketed && address.host.find_first_of(":/?#@[] ") != std::string::npos) return wanted;
    return address;
}

// Rebuilds the text parse() reads; a bracketed host keeps its brackets, so the result parses back
// to the same address.
std::string ClickHouseStore::Address::text() const {
    return "clickhouse://" + host + ":" + std::to_string(port) + "/" + database;
}

// ---- HTTP ----

class ClickHouseStore::Http {
  public:
    // base_ is the request URL and where_ names the server in error messages.
    Http(const Address& address, const Options& options)
        : base_("http://" + address.host + ":" + std::to_string(address.port) + "/"),
          where_(address.host + ":" + std::to_string(address.port)),
          options_(options) {
        // curl_global_init runs once per process, whichever Http is made first and on whatever
        // thread.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        // An empty Expect header stops curl from sending its own, sent with every request.
        noExpect_ = curl_slist_append(nullptr, "Expect:");
    }
    ~Http() {
        for (CURL* handle : idle_) curl_easy_cleanup(handle);
        curl_slist_free_all(noExpect_);
    }

    // POSTs the statement (in the body, or in the URL with `data` as the body: an INSERT's
    // rows) and returns the answer. Throws Unavailable when ClickHouse cannot be reached or
    // answers anything but 200.
    std::string post(const std::string& statement, const std::string& data = {}) {
        // A handle from the pool, or a new one; it goes back before any error is thrown.
        CURL* handle = take();
        std::string url = base_;
        // With rows, the statement moves to the URL (escaped) and the rows are the body. With
        // empty data the statement itself is the body, so callers never post an INSERT with no
        // rows (flush skips empty bodies).
        if (!data.empty()) {
            char* escaped =
                curl_easy_escape(handle, statement.data(), static_cast<int>(statement.size()));
            url += std::string("?query=") + escaped;
            curl_free(escaped);
        }
        const std::string& body = data.empty() ? statement : data;
        std::string answer;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Http::append);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        // NOSIGNAL keeps curl from using signals for timeouts, which matters because several
        // threads post at once.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
        // No "Expect: 100-continue" round trip before a batch's rows.
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, noExpect_);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options_.requestTimeoutMs);
        const CURLcode code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // Returned to the pool before the result is checked, so a failed request never loses the
        // handle.
        give(handle);
        if (code != CURLE_OK) {
            throw Unavailable("ClickHouse at " + where_ + ": " + curl_easy_strerror(code));
        }
        if (status != 200) {
            // Only the first line of ClickHouse's error text, cut to 300 characters, goes into the
            // message.
            std::string message = answer.substr(0, answer.find('\n'));
            if (message.size() > 300) message.resize(300);
            throw Unavailable("ClickHouse at " + where_ + " answered " + std::to_string(status) +
                              ": " + message);
        }
        return answer;
    }

  private:
    // Collects the body into the string; returning the full size tells curl every byte was taken.
    static size_t append(char* data, size_t size, size_t count, void* into) {
        static_cast<std::string*>(into)->append(data, size * count);
        return size * count;
    }
    // Reuses the most recently returned handle; curl_easy_reset clears the previous request's
    // options but keeps its open connection for the next request.
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* handle = idle_.back();
                idle_.pop_back();
                curl_easy_reset(handle);
                return handle;
            }
        }
        CURL* handle = curl_easy_init();
        if (!handle) throw std::runtime_error("cannot make an HTTP handle");
        return handle;
    }
    // Handles keep their connection for the next request.
    void give(CURL* handle) {
        std::lock_guard lock(mutex_);
        // At most 32 idle handles are kept; any beyond that are cleaned up at once.
        if (idle_.size() < 32) {
            idle_.push_back(handle);
            return;
        }
        curl_easy_cleanup(handle);
    }

    const std::string base_, where_;
    const Options options_;
    curl_slist* noExpect_ = nullptr;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

// ---- The store ----

struct ClickHouseStore::Pending {
    // One store() call's rows: rows holds one RowBinary body per table, and result is fulfilled by
    // flush().
    std::string appKey;
    std::uint64_t env = 0;
    std::string rows[kTables];
    // Starts at 1 for the envelope row; store() adds one per session, event and error row.
    std::size_t rowCount = 1;
    std::promise<Outcome> result;
};

ClickHouseStore::ClickHouseStore(Address address)
    : ClickHouseStore(std::move(address), Options()) {}

// http_ is built from the members above it, which are initialised first in declaration order.
ClickHouseStore::ClickHouseStore(Address address, Options options)
    : address_(std::move(address)),
      options_(options),
      http_(std::make_unique<Http>(address_, options_)) {
    // An unreachable server does not stop construction: the schema is retried by every later
    // ensureSchema call.
    try {
        ensureSchema();
    } catch (const Unavailable& e) {
        platform::logf("pulse-collector: %@; the tables are made once it answers", e.what());
    }
    // The writer starts last, once http_ and the schema attempt are done.
    writer_ = std::thread([this] { writeLoop(); });
}

// The writer leaves only when the queue is empty, so envelopes queued before this still get
// flushed and their callers answered before the join returns.
ClickHouseStore::~ClickHouseStore() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    writer_.join();
}

// The mutex lets one thread make the tables while others wait. If a statement throws, schemaReady_
// stays false and every statement runs again next time; IF NOT EXISTS makes the repeats harmless.
void ClickHouseStore::ensureSchema() {
    std::lock_guard lock(schemaMutex_);
    if (schemaReady_) return;
    for (const std::string& statement : schema(address_.database)) http_->post(statement);
    schemaReady_ = true;
}

std::string ClickHouseStore::execute(const std::string& sql) {
    ensureSchema();
    return http_->post(sql);
}

std::uint64_t ClickHouseStore::inserts() const {
    return inserts_.load();
}

// Parses TabSeparated: one row per newline and one field per tab, each unescaped. An empty answer
// gives no rows; a blank line gives a row with one empty field, which summary() uses to find its
// totals.
ClickHouseStore::Rows ClickHouseStore::select(const std::string& sql) {
    const std::string answer = execute(sql + " FORMAT TabSeparated");
    Rows rows;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) end = answer.size();
        std::vector<std::string> fields;
        std::size_t from = start;
        for (;;) {
            const std::size_t tab = answer.find('\t', from);
            // A tab past the end of the line belongs to a later row, so this field runs to the
            // line end.
            if (tab == std::string::npos || tab > end) {
                fields.push_back(unescapeField(answer.substr(from, end - from)));
                break;
            }
            fields.push_back(unescapeField(answer.substr(from, tab - from)));
            from = tab + 1;
        }
        rows.push_back(std::move(fields));
        // Moving past the newline; after the final one start equals the size and the loop ends.
        start = end + 1;
    }
    return rows;
}

// Builds every row first, outside any lock, then queues a pointer to `pending` and blocks until
// the writer answers.
PulseStore::Outcome ClickHouseStore::store(const CollectorEnvelope::Opened& opened,
                                           std::int64_t receivedMs) {
    const PTEnvelope& envelope = opened.envelope;
    const PTUALogEntry& entry = opened.entry;
    Pending pending;
    pending.appKey = *envelope.address();
    pending.env = envelopeKey(*envelope.guid(), *envelope.signature());
    const std::uint64_t attempt = newAttempt();
    // The four leading columns of sessions, events and errors: app key, env, attempt and that
    // table's seq. The returned RowBinary continues the same body.
    const auto head = [&](std::string& out, std::uint32_t seq) {
        RowBinary row(out);
        row.text(pending.appKey);
        row.number(pending.env);
        row.number(attempt);
        row.number(seq);
        return row;
    };

    // Missing device or app info becomes a default object, so the lines below read unset fields
    // rather than failing.
    const PTDeviceInfo device = entry.device_info().value_or(PTDeviceInfo());
    const PTAppInfo app = entry.app_info().value_or(PTAppInfo());
    const EnvelopeColumns::Device deviceColumns = EnvelopeColumns::device(entry);
    const Value& deviceId = deviceColumns[EnvelopeColumns::kDeviceId];
    // app_version and os_version are plain Strings in the schema, not Nullable, so missing values
    // are written as empty text.
    const std::string appVersion =
        app.versionIsSet() && app.version() ? *app.version() : std::string();
    const std::string osVersion = trimmed(
        (device.osIsSet() && device.os() ? *device.os() : std::string()) + " " +
        (device.os_versionIsSet() && device.os_version() ? *device.os_version() : std::string()));

    {
        // Columns in the envelopes table's order: keys, envelope fields, receipt time, then the
        // device columns as EnvelopeColumns::device returns them.
        RowBinary row(pending.rows[kEnvelopes]);
        row.text(pending.appKey);
        row.number(pending.env);
        row.number(attempt);
        row.text(*envelope.guid());
        row.text(*envelope.signature());
        // Cast to int64 so each field is written as 8 bytes, as the Int64 columns need.
        row.number(std::int64_t{envelope.serial_num()});
        row.number(std::int64_t{envelope.ts_secs()});
        row.number(std::int64_t{envelope.length()});
        // An unset codex is stored as 0.
        row.number(std::int64_t{envelope.codexIsSet() ? envelope.codex() : 0});
        row.number(receivedMs);
        for (const Value& v : deviceColumns) row.value(v);
    }

    // seq numbers rows within one table of one envelope; sessions, events and errors each count
    // from 0 on their own.
    std::uint32_t seq = 0;
    if (entry.sessionsIsSet() && entry.sessions()) {
        for (const PTSession& session : *entry.sessions()) {
            RowBinary row = head(pending.rows[kSessions], seq++);
            for (const Value& v : EnvelopeColumns::session(session)) row.value(v);
            row.value(deviceId);
            row.text(appVersion);
            row.text(osVersion);
            std::vector<Value> names, durations, lats, lngs, times;
            if (session.pagesIsSet() && session.pages()) {
                for (const PTPage& page : *session.pages()) {
                    auto [name, duration] = EnvelopeColumns::page(page);
                    names.push_back(std::move(name));
                    durations.push_back(std::move(duration));
                }
            }
            if (session.locationsIsSet() && session.locations()) {
                for (const PTLocation& location : *session.locations()) {
                    auto [lat, lng, ts] = EnvelopeColumns::location(location);
                    lats.push_back(std::move(lat));
                    lngs.push_back(std::move(lng));
                    times.push_back(std::move(ts));
                }
            }
            // The five arrays in the schema's column order: page names and durations, then
            // latitude, longitude and time.
            for (const auto* list : {&names, &durations, &lats, &lngs, &times}) row.values(*list);
            ++pending.rowCount;
        }
    }

    std::uint32_t eventSeq = 0, errorSeq = 0;
    EnvelopeColumns::eachEvent(entry,
                               [&](const Value& sessionId, const char* kind, const PTEvent& event) {
                                   RowBinary row = head(pending.rows[kEvents], eventSeq++);
                                   row.value(sessionId);
                                   row.text(kind);
                                   for (const Value& v : EnvelopeColumns::event(event))
                                       row.value(v);
                                   row.text(EnvelopeColumns::properties(event));
                                   row.value(deviceId);
                                   ++pending.rowCount;
                               });
    EnvelopeColumns::eachError(entry, [&](const Value& sessionId, const PTError& error) {
        RowBinary row = head(pending.rows[kErrors], errorSeq++);
        row.value(sessionId);
        for (const Value& v : EnvelopeColumns::error(error)) row.value(v);
        ++pending.rowCount;
    });

    // The future is taken before the pointer is shared, as the writer may set the value as soon as
    // the lock is released.
    auto outcome = pending.result.get_future();
    {
        std::lock_guard lock(queueMutex_);
        // A closing store refuses new work, since the writer may already have left its loop.
        if (stopping_) throw Unavailable("the store is closing");
        // A pointer into this stack frame: valid because this call does not return until flush()
        // has set the result.
        queue_.push_back(&pending);
        queuedRows_ += pending.rowCount;
    }
    queueChanged_.notify_one();
    // Returns Stored or Duplicate, or rethrows the exception flush() set for the whole batch.
    return outcome.get();
}

void ClickHouseStore::writeLoop() {
    for (;;) {
        std::vector<Pending*> batch;
        {
            std::unique_lock lock(queueMutex_);
            // Sleeps until there is work or the store is closing.
            queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Reached only when closing with nothing queued: every queued envelope was flushed
            // first.
            if (queue_.empty()) return;
            // Waits up to gatherMs (capped at one second) for more envelopes, ending early once
            // the queued rows reach maxBatchRows or the store closes.
            if (options_.gatherMs > 0) {
                const auto deadline = std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(std::min(options_.gatherMs, 1000L));
                queueChanged_.wait_until(lock, deadline, [&] {
                    return stopping_ || queuedRows_ >= options_.maxBatchRows;
                });
            }
            // Takes envelopes in order while the row total fits, but always at least one, even
            // when it alone exceeds the limit. Example: maxBatchRows 1000 and queued counts 600,
            // 300, 200 take the first two (900 rows) and leave 200.
            std::size_t rows = 0;
            while (!queue_.empty() &&
                   (batch.empty() || rows + queue_.front()->rowCount <= options_.maxBatchRows)) {
                rows += queue_.front()->rowCount;
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
            queuedRows_ -= rows;
        }
        // Written outside the lock, so store() can queue more while this batch goes out.
        flush(batch);
    }
}

void ClickHouseStore::flush(std::vector<Pending*>& batch) {
    try {
        ensureSchema();
        // The first of each envelope in the batch is written (or found); the others
        // follow it.
        std::unordered_map<std::uint64_t, Pending*> first;
        std::vector<Pending*> leaders;
        for (Pending* pending : batch) {
            // emplace fails for a repeated env, so leaders keeps only the first Pending of each
            // envelope, in batch order.
            if (first.emplace(pending->env, pending).second) leaders.push_back(pending);
        }
        std::string keys, envs;
        std::unordered_set<std::string> appKeys;
        for (Pending* pending : leaders) {
            // Each app key is listed once in the IN clause, however many of its envelopes the
            // batch holds.
            if (appKeys.insert(pending->appKey).second)
                keys += (keys.empty() ? "" : ",") + quote(pending->appKey);
            envs += (envs.empty() ? "" : ",") + std::to_string(pending->env);
        }
        // Which of them are stored already, asked while their other rows go in: the
        // rows of such a one stay without an envelope row of their attempt, so they
        // never count.
        std::string bodies[kTables];
        for (Pending* pending : leaders) {
            // Only leaders' rows are sent; a repeated envelope in the same batch adds nothing.
            for (int t = kSessions; t < kEnvelopes; ++t) bodies[t] += pending->rows[t];
        }
        // Each table's body goes out as one INSERT; inserts_ counts only those that succeeded.
        const auto insert = [&](int table) {
            http_->post(
                "INSERT INTO " + address_.database + "." + kTableNames[table] + " FORMAT RowBinary",
                bodies[table]);
            ++inserts_;
        };
        // The lambda reads keys and envs by reference, so this frame must outlive it; the get()
        // below waits for it.
        auto stored = std::async(std::launch::async, [&] {
            std::unordered_set<std::uint64_t> found;
            for (const auto& row :
                 select("SELECT DISTINCT env FROM " + address_.database +
                        ".envelopes WHERE app_key IN (" + keys + ") AND env IN (" + envs + ")")) {
                found.insert(unsignedInteger(row.at(0)));
            }
            return found;
        });
        std::vector<std::future<void>> children;
        for (int t = kSessions; t < kEnvelopes; ++t) {
            // Empty bodies are skipped, so a batch without events sends no events INSERT.
            if (!bodies[t].empty()) children.push_back(std::async(std::launch::async, insert, t));
        }
        // Every future is waited for even after a failure, because the tasks read bodies from this
        // frame; the first failure is the one rethrown.
        std::exception_ptr failure;
        std::unordered_set<std::uint64_t> known;
        try {
            known = stored.get();
        } catch (...) {
            failure = std::current_exception();
        }
        for (auto& child : children) {
            try {
                child.get();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        // The envelope rows go last: they say the other rows of their attempt are all there.
        for (Pending* pending : leaders) {
            // Leaders already stored get no new envelope row, so their new attempt never becomes
            // the highest and its rows never count.
            if (!known.count(pending->env)) bodies[kEnvelopes] += pending->rows[kEnvelopes];
        }
        // Reached only after all other inserts succeeded, so an attempt seen in envelopes has all
        // its rows in place.
        if (!bodies[kEnvelopes].empty()) insert(kEnvelopes);

        for (Pending* pending : batch) {
            // Stored only for the first of its env in this batch and only when ClickHouse had no
            // envelope for it; every other Pending is a Duplicate.
            const bool written = first[pending->env] == pending && !known.count(pending->env);
            pending->result.set_value(written ? Outcome::Stored : Outcome::Duplicate);
        }
    } catch (...) {
        // Any failure, from the schema to the last INSERT, goes to every caller in the batch; none
        // is left waiting.
        const auto failure = std::current_exception();
        for (Pending* pending : batch) pending->result.set_exception(failure);
    }
}

// ---- Queries ----
// Each counts only the rows of the latest complete attempt of each envelope (see the
// header).

namespace {

// Keeps rows whose envelope and attempt match the highest attempt recorded for that envelope;
// appFilter narrows the subquery to one app, or is empty for all apps.
std::string counted(const std::string& db, const std::string& appFilter) {
    return "(env, attempt) IN (SELECT env, max(attempt) FROM " + db + ".envelopes" + appFilter +
           " GROUP BY env)";
}

}  // namespace

// First per app: how many distinct envelopes and how many distinct devices, taking each envelope's
// device_id from its highest attempt. Sessions and events are then added per app, counting only
// the counted attempts.
std::vector<PulseStore::AppCount> ClickHouseStore::apps() {
    const std::string& db = address_.database;
    std::vector<AppCount> out;
    for (const auto& row :
         select("SELECT app_key, count(), uniqExact(dev) FROM (SELECT app_key, env, "
                "argMax(device_id, attempt) AS dev FROM " +
                db + ".envelopes GROUP BY app_key, env) GROUP BY app_key ORDER BY app_key")) {
        out.push_back({row.at(0), integer(row.at(1)), integer(row.at(2)), 0, 0});
    }
    // Fills one counter of AppCount, chosen by member pointer, for each app already listed; an app
    // with rows in the table but no envelope row is not added.
    const auto perApp = [&](const char* table, std::int64_t AppCount::*field) {
        for (const auto& row : select(std::string("SELECT app_key, count() FROM ") + db + "." +
                                      table + " WHERE " + counted(db, "") + " GROUP BY app_key")) {
            for (AppCount& app : out) {
                if (app.key == row.at(0)) app.*field = integer(row.at(1));
            }
        }
    };
    perApp("sessions", &AppCount::sessions);
    perApp("events", &AppCount::events);
    return out;
}

// True when any envelope row has this key, whatever its attempt.
bool ClickHouseStore::hasApp(const std::string& key) {
    return !select("SELECT 1 FROM " + address_.database +
                   ".envelopes WHERE app_key = " + quote(key) + " LIMIT 1")
                .empty();
}

PulseStore::Summary ClickHouseStore::summary(const std::string& key,
                                             const std::vector<std::int64_t>& bounds,
                                             std::size_t top) {
    checkBounds(bounds);
    const std::string& db = address_.database;
    const std::int64_t from = bounds.front(), to = bounds.back();
    const std::string app = "app_key = " + quote(key);
    // The counted-attempt filter, narrowed to this app in its subquery.
    const std::string ok = counted(db, " WHERE " + app);
    const std::string sessionsIn = " FROM " + db + ".sessions WHERE " + app + " AND " +
                                   inRange("start_time", from, to) + " AND " + ok;
    const std::string eventsIn =
        " FROM " + db + ".events WHERE " + app + " AND " + inRange("ts", from, to) + " AND " + ok;
    // top limits the top events and top pages lists only.
    const std::string limit = " LIMIT " + std::to_string(top);

    // The queries run side by side.
    const auto ask = [&](std::string sql) {
        return std::async(std::launch::async, [this, sql = std::move(sql)] { return select(sql); });
    };
    // Per period: sessions, distinct devices and the median duration. With durations sorted, the
    // two 1-based indices intDiv(len+1,2) and intDiv(len+2,2) are the middle pair, so len 4
    // averages items 2 and 3 and len 5 takes item 3 twice. A missing duration falls back to end
    // minus start, then to 0.
    auto sessions =
        ask("SELECT p, c, u, (ds[intDiv(length(ds) + 1, 2)] + ds[intDiv(length(ds) + 2, 2)]) / 2 "
            "FROM (SELECT p, count() AS c, uniqExact(dev) AS u, arraySort(groupArray(dur)) AS ds "
            "FROM (" +
            withBounds(bounds) + "SELECT " + period("t", bounds) +
            " AS p, dev, dur FROM (SELECT assumeNotNull(start_time) AS t, device_id AS dev, "
            "ifNull(duration, ifNull(end_time - start_time, 0)) AS dur" +
            sessionsIn + ")) GROUP BY p)");
    // A device's first session is found over all time, not only this range, so a device first seen
    // before `from` is never counted as new here.
    auto newDevices = ask(
        "SELECT p, count() FROM (" + withBounds(bounds) + "SELECT " + period("f", bounds) +
        " AS p FROM (SELECT assumeNotNull(min(start_time)) AS f FROM " + db + ".sessions WHERE " +
        app + " AND device_id IS NOT NULL AND start_time IS NOT NULL AND " + ok +
        " GROUP BY device_id) WHERE " + inRange("f", from, to) + ") GROUP BY p");
    // The events per day and the top events in one pass over the events: counts per day
    // and name, then per name with its days; the totals row holds the days of all names.
    auto events =
        ask("SELECT n, sum(c) AS total, sumMap([p], [c]) FROM (SELECT p, n, count() "
            "AS c FROM (" +
            withBounds(bounds) + "SELECT " + period("t", bounds) +
            " AS p, n FROM (SELECT assumeNotNull(ts) AS t, ifNull(name, '') AS n" + eventsIn +
            ")) GROUP BY p, n) GROUP BY n WITH TOTALS ORDER BY total DESC, n" + limit);
    // ARRAY JOIN gives one row per page name in each counted session; a NULL name counts under the
    // empty name.
    auto topPages = ask("SELECT ifNull(pg, '') AS n, count() AS c FROM " + db +
                        ".sessions ARRAY JOIN page_names AS pg WHERE " + app + " AND " +
                        inRange("start_time", from, to) + " AND " + ok +
                        " GROUP BY n ORDER BY c DESC, n" + limit);
    // Distinct devices per version, over sessions in range.
    auto appVersions = ask("SELECT app_version AS v, uniqExact(device_id) AS c" + sessionsIn +
                           " GROUP BY v ORDER BY c DESC, v");
    auto osVersions = ask("SELECT os_version AS v, uniqExact(device_id) AS c" + sessionsIn +
                          " GROUP BY v ORDER BY c DESC, v");
    // A crashed session: one with an error of the same app under its id, whichever
    // envelope brought the error.
    auto crashed = ask(
        "SELECT count(), countIf(isNotNull(session_id) AND assumeNotNull(session_id) "
        "IN (SELECT assumeNotNull(session_id) FROM " +
        db + ".errors WHERE " + app + " AND session_id IS NOT NULL AND " + ok + "))" + sessionsIn);

    // One Day per period, all fields zero until a query fills them.
    Summary out;
    out.days.resize(bounds.size() - 1);
    // Period indexes come back as text; an index outside the days throws std::out_of_range.
    const auto day = [&](const std::string& index) -> Day& {
        return out.days.at(static_cast<std::size_t>(integer(index)));
    };
    for (const auto& row : sessions.get()) {
        Day& d = day(row.at(0));
        d.sessions = integer(row.at(1));
        d.activeDevices = integer(row.at(2));
        // The median can be a fraction (the mean of two middle items), so it is read as a double.
        d.medianSessionMs = std::stod(row.at(3));
    }
    for (const auto& row : newDevices.get()) day(row.at(0)).newDevices = integer(row.at(1));
    bool totals = false;
    for (const auto& row : events.get()) {
        // TabSeparated puts a blank line before the totals row; an event named '' still has three
        // fields, so it is not mistaken for it.
        if (row.size() == 1 && row[0].empty()) {
            totals = true;  // the blank line before the totals
        } else if (!totals) {
            out.topEvents.emplace_back(row.at(0), integer(row.at(1)));
        } else {
            // "([day,...],[count,...])"
            const std::string& map = row.at(2);
            // Example: "([0,2],[5,7])" has "],[" at 5, so the days are the text from 2 of length
            // 3, "0,2", and the counts the text from 8 of length 13 - 5 - 5 = 3, "5,7". An empty
            // map "([],[])" gives no days.
            const auto split = map.find("],[");
            if (map.size() < 6 || split == std::string::npos) {
                throw std::runtime_error("ClickHouse answered the days as \"" + map + "\"");
            }
            const auto numbers = [](const std::string& list) {
                std::vector<std::int64_t> out;
                std::size_t from = 0;
                while (from < list.size()) {
                    const std::size_t comma = std::min(list.find(',', from), list.size());
                    out.push_back(integer(list.substr(from, comma - from)));
                    from = comma + 1;
                }
                return out;
            };
            const auto days = numbers(map.substr(2, split - 2));
            const auto counts = numbers(map.substr(split + 3, map.size() - split - 5));
            for (std::size_t i = 0; i < days.size() && i < counts.size(); ++i) {
                day(std::to_string(days[i])).events = counts[i];
            }
        }
    }
    const auto counts = [&](std::future<Rows>& rows, Counts& into) {
        for (const auto& row : rows.get()) into.emplace_back(row.at(0), integer(row.at(1)));
    };
    counts(topPages, out.topPages);
    counts(appVersions, out.appVersions);
    counts(osVersions, out.osVersions);
    // Without GROUP BY the query answers one row: all sessions in range and those crashed.
    for (const auto& row : crashed.get()) {
        out.sessions = integer(row.at(0));
        out.crashedSessions = integer(row.at(1));
    }
    return out;
}

// One cohort per period of first sessions; active[k] counts that cohort's devices with a session k
// periods after the cohort's own.
std::vector<PulseStore::Cohort> ClickHouseStore::retention(
    const std::string& key, const std::vector<std::int64_t>& bounds) {
    checkBounds(bounds);
    const std::string& db = address_.database;
    const std::int64_t from = bounds.front(), to = bounds.back();
    const std::string app = "app_key = " + quote(key);
    const std::string ok = counted(db, " WHERE " + app);
    // Each device with its cohort: the period of its first session over all time, kept only when
    // that falls within the range.
    const std::string cohorts =
        "(" + withBounds(bounds) + "SELECT dev, " + period("f", bounds) +
        " AS c FROM (SELECT assumeNotNull(device_id) AS dev, assumeNotNull(min(start_time)) AS f "
        "FROM " +
        db + ".sessions WHERE " + app +
        " AND device_id IS NOT NULL AND start_time IS NOT NULL AND " + ok +
        " GROUP BY dev) WHERE " + inRange("f", from, to) + ")";
    // Distinct device and period pairs of sessions in range, so a device counts once per period
    // however many sessions it had.
    const std::string active =
        "(" + withBounds(bounds) + "SELECT DISTINCT dev, " + period("t", bounds) +
        " AS w FROM (SELECT assumeNotNull(device_id) AS dev, assumeNotNull(start_time) AS t FROM " +
        db + ".sessions WHERE " + app + " AND device_id IS NOT NULL AND " +
        inRange("start_time", from, to) + " AND " + ok + "))";

    const std::size_t n = bounds.size() - 1;
    std::vector<Cohort> out(n);
    // Cohort i can only be seen in periods i to n - 1, so it gets n - i slots. Example: n = 3
    // gives 3, 2 and 1 slots.
    for (std::size_t i = 0; i < n; ++i) out[i].active.assign(n - i, 0);
    for (const auto& row : select("SELECT c, count() FROM " + cohorts + " GROUP BY c")) {
        out.at(static_cast<std::size_t>(integer(row.at(0)))).newDevices = integer(row.at(1));
    }
    // Only periods at or after the cohort's own are joined, so w - c is a valid slot index.
    for (const auto& row : select("SELECT c, w, count() FROM " + cohorts + " ALL INNER JOIN " +
                                  active + " USING dev WHERE w >= c GROUP BY c, w")) {
        const auto c = static_cast<std::size_t>(integer(row.at(0)));
        const auto w = static_cast<std::size_t>(integer(row.at(1)));
        out.at(c).active.at(w - c) = integer(row.at(2));
    }
    return out;
}

// Counts devices reaching each step in order within [fromMs, toMs); element k is the number of
// devices that did steps 0 through k in that order.
std::vector<std::int64_t> ClickHouseStore::funnel(const std::string& key,
                                                  const std::vector<std::string>& steps,
                                                  std::int64_t fromMs, std::int64_t toMs) {
    if (steps.empty()) return {};
    const std::string& db = address_.database;
    const std::string app = "app_key = " + quote(key);
    // Per device the times of each step's event in the range; step k's time is the
    // earliest of its event after step k-1's ("never" as the largest number).
    const std::string never = "toInt64(9223372036854775807)";
    std::string names, arrays, times, counts;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::string i = std::to_string(k);
        names += (k ? "," : "") + quote(steps[k]);
        arrays += ", groupArrayIf(t, n = " + quote(steps[k]) + ") AS a" + i;
        // Step k only considers its events after step k - 1's time, so a never earlier step leaves
        // no candidates. Example: open at 10, buy at 5 and 20 give t0 = 10 and t1 = 20; with buy
        // only at 5, t1 is never.
        const std::string candidates =
            k == 0 ? "a0" : "arrayFilter(x -> x > t" + std::to_string(k - 1) + ", a" + i + ")";
        times += ", if(empty(" + candidates + "), " + never + ", arrayReduce('min', " + candidates +
                 ")) AS t" + i;
        // Devices whose step k time was found.
        counts += std::string(k ? ", " : "") + "countIf(t" + i + " < " + never + ")";
    }
    const std::string sql =
        "SELECT " + counts + " FROM (SELECT dev" + times + " FROM (SELECT dev" + arrays +
        " FROM (SELECT assumeNotNull(device_id) AS dev, assumeNotNull(ts) AS t, "
        "assumeNotNull(name) AS n FROM " +
        db + ".events WHERE " + app + " AND device_id IS NOT NULL AND name IN (" + names +
        ") AND " + inRange("ts", fromMs, toMs) + " AND " + counted(db, " WHERE " + app) +
        ") GROUP BY dev))";
    // Zeros stand when no device matched; the aggregate answers one row, which fills all steps.
    std::vector<std::int64_t> out(steps.size(), 0);
    for (const auto& row : select(sql)) {
        for (std::size_t k = 0; k < steps.size(); ++k) out[k] = integer(row.at(k));
    }
    return out;
}
