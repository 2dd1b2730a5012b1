/*
 * Wraps a UserDefaults store for keyed settings; setStore can replace it, otherwise the standard
 * store is used. It adds counters, post timestamps, byte data, a pluggable imprint lookup and
 * three validated service base URLs. Writes skip null values and empty keys, and each ask the
 * store to sync soon. The URLs live in a mutex-guarded struct that is never freed.
 */
#include "analytics/core/PulseConfig.h"

#include <atomic>
#include <cctype>
#include <mutex>

#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {

// Not owned here: setStore returns the previous pointer, and the caller keeps the store alive
// while it is installed.
std::atomic<platform::UserDefaults*> gStore{nullptr};

bool emptyKey(const std::string& key) {
    return PAUtil::isEmptyString(key);
}

struct ServiceURLs {
    std::mutex mutex;
    std::string collector, backup, configServer;
};

ServiceURLs& serviceURLs() {
    static ServiceURLs* urls = new ServiceURLs();
    return *urls;
}

// An http or https URL with a host, without its trailing slashes; nothing for any other
// text. The empty text is kept: it clears the setting.
std::optional<std::string> baseURL(const std::string& text) {
    std::string url = text;
    while (!url.empty() &&
           (url.back() == '/' || std::isspace(static_cast<unsigned char>(url.back()))))
        url.pop_back();
    std::size_t start = 0;
    while (start < url.size() && std::isspace(static_cast<unsigned char>(url[start]))) ++start;
    url.erase(0, start);
    if (url.empty()) return url;
    std::string lower;
    for (char c : url.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t rest = 0;
    if (lower.rfind("http://", 0) == 0)
        rest = 7;
    else if (lower.rfind("https://", 0) == 0)
        rest = 8;
    if (rest == 0 || rest >= url.size() || url[rest] == '/') return std::nullopt;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#') return std::nullopt;
    }
    return url;
}

void setURL(std::string ServiceURLs::*field, const char* name, const std::string& text) {
    const std::optional<std::string> url = baseURL(text);
    // A rejected URL leaves the previous setting in place.
    if (!url) {
        platform::logf("PLOG: the %@ URL \"%@\" is not an http or https URL; ignored", name, text);
        return;
    }
    ServiceURLs& urls = serviceURLs();
    std::lock_guard lock(urls.mutex);
    urls.*field = *url;
}

std::string getURL(std::string ServiceURLs::*field) {
    ServiceURLs& urls = serviceURLs();
    std::lock_guard lock(urls.mutex);
    return urls.*field;
}

}  // namespace

platform::UserDefaults& PulseConfig::store() {
    platform::UserDefaults* s = gStore.load();
    return s ? *s : platform::UserDefaults::standard();
}

platform::UserDefaults* PulseConfig::setStore(platform::UserDefaults* s) {
    return gStore.exchange(s);
}

std::optional<platform::Json> PulseConfig::configureWithKey(const std::string& key) {
    return store().objectForKey(key);
}

void PulseConfig::setConfigure(const platform::Json& value, const std::string& key) {
    // Null can't be stored here; removeConfigureWithKey deletes a value.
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
    setConfigure(store().integerForKey(key) + count, key);
}

void PulseConfig::incrementRequest(bool succeeded, std::int32_t usedTimeMs) {
    accumulateCount(1, succeeded ? "plSuccessfulRequests" : "plFailedRequests");
    // Times under 1 ms leave the previous value in place.
    if (usedTimeMs >= 1) setConfigure(usedTimeMs, "plLastRequestSpentMS");
}

void PulseConfig::setLastPostDate() {
    setConfigure(PAUtil::dateString(), "lastPostDate");
    // Stores both the date text and the clock value of the same post.
    setConfigure(platform::Clock::now(), "lastPostInterval");
}

namespace {

struct ImprintHook {
    std::mutex mutex;
    PulseConfig::ImprintSource source;
};

ImprintHook& imprintHook() {
    static ImprintHook hook;
    return hook;
}

}  // namespace

void PulseConfig::setImprintSource(ImprintSource source) {
    ImprintHook& hook = imprintHook();
    std::lock_guard lock(hook.mutex);
    hook.source = std::move(source);
}

std::optional<platform::Json> PulseConfig::imprintValueWithKey(const std::string& key) {
    ImprintSource source;
    {
        ImprintHook& hook = imprintHook();
        std::lock_guard lock(hook.mutex);
        // The source is copied under the lock and called outside it, so a slow lookup doesn't
        // block setImprintSource. With no source, the result is empty.
        source = hook.source;
    }
    return source ? source(key) : std::nullopt;
}

// Only a stored false or 0 turns analytics off. A missing value or text, even "0", leaves it on.
bool PulseConfig::analyticsEnabled() {
    const auto stored = configureWithKey("plEnabled");
    if (!stored) return true;
    if (stored->is_boolean()) return stored->get<bool>();
    if (stored->is_number()) return stored->get<double>() != 0;
    return true;
}

void PulseConfig::setCollectorURL(const std::string& url) {
    setURL(&ServiceURLs::collector, "collector", url);
}

void PulseConfig::setBackupCollectorURL(const std::string& url) {
    setURL(&ServiceURLs::backup, "backup collector", url);
}

void PulseConfig::setConfigServerURL(const std::string& url) {
    setURL(&ServiceURLs::configServer, "configuration service", url);
}

std::string PulseConfig::collectorURL() {
    return getURL(&ServiceURLs::collector);
}

std::string PulseConfig::backupCollectorURL() {
    return getURL(&ServiceURLs::backup);
}

std::string PulseConfig::configServerURL() {
    return getURL(&ServiceURLs::configServer);
}

std::optional<platform::Bytes> PulseConfig::dataWithKey(const std::string& key) {
    const auto value = configureWithKey(key);
    if (!value) return std::nullopt;
    if (value->is_binary()) return value->get_binary();
    // Also accepts an object {"bytes":[…]}. Every entry must be an unsigned number up to 255, so
    // [1, 256] or [-1] makes the whole value absent.
    const auto bytes = value->is_object() ? value->find("bytes") : value->end();
    if (bytes == value->end() || !bytes->is_array()) return std::nullopt;
    platform::Bytes out;
    out.reserve(bytes->size());
    for (const auto& b : *bytes) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return out;
}

void PulseConfig::setData(const platform::Bytes& bytes, const std::string& key) {
    // Stored as JSON binary, which dataWithKey reads back directly.
    setConfigure(platform::Json::binary(bytes), key);
}
