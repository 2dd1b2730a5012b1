// An attribute event: id, optional primary key, up to ten string attributes and a
// duration in milliseconds. Game events ("gkv") may carry values of any type.
#pragma once

#include <cstdint>

#include "analytics/engine/PABaseEvent.h"

class PAEkv : public PABaseEvent {
  public:
    PAEkv() : PABaseEvent("ekv") {}

    // A record with cleaned attributes; nothing (and the reserved-key line) when a key is
    // "id", "ts" or "du". An empty key means none.
    static std::shared_ptr<PAEkv> create(const std::string& id, const std::string& key,
                                         const platform::Json& values, bool isGKV);
    // Attribute cleaning: at most 10 entries (11 with "__ct__"), string values only for
    // ordinary events, keys cut to 128 bytes and text values to 256, whole characters.
    static platform::Json processDictionary(const platform::Json& values, bool isGKV);

    std::int32_t du = 0;
    std::string id;
    std::string key;  // empty: none
    platform::Json values = platform::Json::object();

    bool isGKV() const { return type == "gkv"; }

    platform::Json archive() const override;
    void unarchive(const platform::Json& archived) override;
    std::string description() const override;
};
