// The column values both stores write for an opened envelope, each list in the order of
// its columns, so the SQLite and the ClickHouse store keep the same fields of a record.
// Each store adds its own keys (envelope id, attempt, sequence) around these and writes
// them its own way.
//
// Pure functions: any thread, no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "analytics/report/PTError.h"
#include "analytics/report/PTEvent.h"
#include "analytics/report/PTInstantMsg.h"
#include "analytics/report/PTLocation.h"
#include "analytics/report/PTPage.h"
#include "analytics/report/PTSession.h"
#include "analytics/report/PTUALogEntry.h"

class EnvelopeColumns {
  public:
    // A column value: a field that is not set is NULL (monostate).
    using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

    // device_id, mac_address, model, os, os_version, resolution_height, resolution_width,
    // is_jailbroken; app_key, app_version, package_name, sdk_type, sdk_version, channel,
    // wrapper_type, wrapper_version; time_zone, language, country, carrier, display_name,
    // access_type; successful_requests, failed_requests, last_request_spent_ms;
    // activate_ts, puid, provider.
    using Device = std::array<Value, 28>;
    static Device device(const PTUALogEntry& entry);
    static constexpr std::size_t kDeviceId = 0;

    // session_id, start_time, end_time, duration.
    static std::array<Value, 4> session(const PTSession& session);
    // page_name, duration.
    static std::array<Value, 2> page(const PTPage& page);
    // lat, lng, ts.
    static std::array<Value, 3> location(const PTLocation& location);
    // name, ts, duration, acc; the attributes are properties().
    static std::array<Value, 4> event(const PTEvent& event);
    // ts, context, source.
    static std::array<Value, 3> error(const PTError& error);

    // An event's attributes as one JSON object text: texts stay texts, the rest integers.
    static std::string properties(const PTEvent& event);

    // Calls fn(sessionId, kind, event) for every event of the entry's messages, in order:
    // of each message its events ("event"), then its game events ("game").
    template <class Fn>
    static void eachEvent(const PTUALogEntry& entry, Fn&& fn) {
        if (!entry.instant_msgsIsSet() || !entry.instant_msgs()) return;
        for (const PTInstantMsg& message : *entry.instant_msgs()) {
            const Value id = sessionId(message);
            if (message.eventsIsSet() && message.events()) {
                for (const PTEvent& event : *message.events()) fn(id, "event", event);
            }
            if (message.game_eventsIsSet() && message.game_events()) {
                for (const PTEvent& event : *message.game_events()) fn(id, "game", event);
            }
        }
    }

    // Calls fn(sessionId, error) for every error of the entry's messages, in order.
    template <class Fn>
    static void eachError(const PTUALogEntry& entry, Fn&& fn) {
        if (!entry.instant_msgsIsSet() || !entry.instant_msgs()) return;
        for (const PTInstantMsg& message : *entry.instant_msgs()) {
            if (!message.errorsIsSet() || !message.errors()) continue;
            const Value id = sessionId(message);
            for (const PTError& error : *message.errors()) fn(id, error);
        }
    }

  private:
    static Value sessionId(const PTInstantMsg& message);
};
