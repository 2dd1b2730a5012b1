// The caller's half of every event operation: checks the arguments, builds the record
// and hands it to the engine. Any thread; touches no engine state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Json.h"

class PulseEvent {
  public:
    // False for an empty id; false with the warning line for one over 128 bytes.
    static bool validEventID(const std::optional<std::string>& eventId);

    static void eventJob(const std::string& eventId, const std::string& label, std::int64_t acc,
                         std::int64_t du);
    static void beginEvent(const std::string& eventId, const std::string& label);
    static void endEvent(const std::string& eventId, const std::string& label);
    static void beginEventPrimarykey(const std::string& eventId, const std::string& primaryKey,
                                     const platform::Json& attributes);
    static void endEventPrimarykey(const std::string& eventId, const std::string& primaryKey);
    static void event(const std::string& eventId, const platform::Json& attributes,
                      std::int32_t durationMs);

    // A game attribute event ("gkv"): values of any type, the first 10 entries kept.
    static void gameEvent(const std::string& eventId, const platform::Json& attributes,
                          std::int32_t durationMs);

    static void logPageView(const std::string& page, std::int32_t seconds);
    static void beginLogPageView(const std::string& page);
    static void endLogPageView(const std::string& page);
};
