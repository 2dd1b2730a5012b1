/*
 * Reads and writes the library's settings as JSON values in a user-defaults store. The store is
 * the one given to setStore or, while none is, the process's standard store. Writes skip null
 * values and empty keys. On top of this sit request counters, the time of the last post, and byte
 * blobs, which are kept as binary JSON.
 */
#include "analytics/api/PulseConfig.h"

#include <atomic>

#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace {

// Null selects the standard store. The pointer is only held here, never deleted. The atomic lets
// any thread read or swap it.
std::atomic<platform::UserDefaults*> gStore{nullptr};

bool emptyKey(const std::string& key) {
    return PAUtil::isEmptyString(key);
}

}  // namespace

platform::UserDefaults& PulseConfig::store() {
    platform::UserDefaults* s = gStore.load();
    return s ? *s : platform::UserDefaults::standard();
}

void PulseConfig::setStore(platform::UserDefaults* s) {
    gStore.store(s);
}

std::optional<platform::Json> PulseConfig::configureWithKey(const std::string& key) {
    return store().objectForKey(key);
}

void PulseConfig::setConfigure(const platform::Json& value, const std::string& key) {
    // Null values, discarded (failed-parse) values and empty keys are dropped without a write, so
    // a key can only be cleared through removeConfigureWithKey.
    if (value.is_null() || value.is_discarded() || emptyKey(key)) return;
    store().setObject(key, value);
    store().synchronizeSoon();
}

void PulseConfig::removeConfigureWithKey(const std::string& key) {
    if (emptyKey(key)) return;
    store().removeObjectForKey(key);
    store().synchronizeSoon();
}

void PulseConfig::accumulateCount(std::int32_t count, const std::string& key) {
    // The sum is written back under the same key. For example, a stored 4 plus a count of 1
    // becomes 5.
    setConfigure(store().integerForKey(key) + count, key);
}

void PulseConfig::incrementRequest(bool succeeded, std::int32_t usedTimeMs) {
    accumulateCount(1, succeeded ? "plSuccessfulRequests" : "plFailedRequests");
    // A time under 1 ms, zero or negative included, leaves the previous value in place.
    if (usedTimeMs >= 1) setConfigure(usedTimeMs, "plLastRequestSpentMS");
}

void PulseConfig::setLastPostDate() {
    setConfigure(PAUtil::dateString(), "lastPostDate");
    setConfigure(platform::Clock::now(), "lastPostInterval");
}

std::optional<platform::Bytes> PulseConfig::dataWithKey(const std::string& key) {
    const auto value = configureWithKey(key);
    if (!value) return std::nullopt;
    if (value->is_binary()) return value->get_binary();
    // Besides binary values, an object whose "bytes" member is an array of numbers is read. Any
    // other shape gives nothing.
    const auto bytes = value->is_object() ? value->find("bytes") : value->end();
    if (bytes == value->end() || !bytes->is_array()) return std::nullopt;
    platform::Bytes out;
    out.reserve(bytes->size());
    for (const auto& b : *bytes) {
        // One bad element rejects the whole blob. For example, [1, 2, 255] gives three bytes,
        // while a 256 or a negative number gives nullopt.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return out;
}

void PulseConfig::setData(const platform::Bytes& bytes, const std::string& key) {
    setConfigure(platform::Json::binary(bytes), key);
}
