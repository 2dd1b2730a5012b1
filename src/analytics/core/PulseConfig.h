// The analytics library's persistent settings and counters, kept in the app's
// user-defaults store. Every part of the library reads and writes them here.
//
// Class operations only; callable from any thread (the store has its own lock). Tests
// point it at a store of their own with setStore().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {
class UserDefaults;
}

class PulseConfig {
  public:
    static std::optional<platform::Json> configureWithKey(const std::string& key);
    // Ignores a missing (null) value or an empty key; otherwise stores and flushes.
    static void setConfigure(const platform::Json& value, const std::string& key);
    static void removeConfigureWithKey(const std::string& key);
    // Bytes kept under a key (stored as a binary value; the store's file gives them back
    // as {"bytes": [...]}, which reads the same), or nothing when absent or not bytes.
    static std::optional<platform::Bytes> dataWithKey(const std::string& key);
    static void setData(const platform::Bytes& bytes, const std::string& key);
    // Adds count to the stored integer (missing counts as 0).
    static void accumulateCount(std::int32_t count, const std::string& key);
    // One more successful or failed request; a used time of at least 1 ms is kept.
    static void incrementRequest(bool succeeded, std::int32_t usedTimeMs);
    // "lastPostDate" and "lastPostInterval" = now.
    static void setLastPostDate();

    // The switch Pulse::setEnabled turns (on unless it was turned off).
    static bool analyticsEnabled();

    // The properties of the collection service's last answer (the report builder keeps
    // them and sets the source); nothing while no source is set.
    using ImprintSource = std::function<std::optional<platform::Json>(const std::string&)>;
    static void setImprintSource(ImprintSource source);
    static std::optional<platform::Json> imprintValueWithKey(const std::string& key);

    // The base URLs of the collection service, its backup host and the online-configuration
    // service ("http://" or "https://"; the services' paths are appended). Kept for the
    // process, not stored. An empty text clears one; a URL of any other form is refused
    // with a log line and leaves the one set before.
    static void setCollectorURL(const std::string& url);
    static void setBackupCollectorURL(const std::string& url);
    static void setConfigServerURL(const std::string& url);
    static std::string collectorURL();
    static std::string backupCollectorURL();
    static std::string configServerURL();

    // The store in use: the app's standard store unless a test set another.
    static platform::UserDefaults& store();
    // nullptr: the standard store. Returns the store set before.
    static platform::UserDefaults* setStore(platform::UserDefaults* store);
};
