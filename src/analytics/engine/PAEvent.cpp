/*
 * Archives and restores a counted or timed event on top of the base record's keys, and formats its
 * debug line.
 */
#include "analytics/engine/PAEvent.h"

#include "platform/Format.h"

platform::Json PAEvent::archive() const {
    platform::Json a = PABaseEvent::archive();
    a["self.event_id"] = event_id;
    // Written only when the label is set; unarchive() turns a missing key back into an empty
    // label.
    if (!label.empty()) a["self.label"] = label;
    a["self.acc"] = static_cast<std::int32_t>(acc);  // archived as 32 bits
    // PulseEvent::eventJob() and eventEnd() pass only durations under 7200000 ms, which fits in 32
    // bits.
    a["self.du"] = static_cast<std::int32_t>(du);
    if (!values.is_null()) a["self.values"] = values;
    return a;
}

void PAEvent::unarchive(const platform::Json& a) {
    PABaseEvent::unarchive(a);
    // The only required key: when it is missing, unarchive throws and the cache list is dropped.
    event_id = a.at("self.event_id").get<std::string>();
    label = a.value("self.label", std::string());
    // The defaults let archives that lack a key load with zeros.
    acc = a.value("self.acc", std::int64_t{0});
    du = a.value("self.du", std::int64_t{0});
    values = a.value("self.values", platform::Json());
}

std::string PAEvent::description() const {
    std::string text = platform::format("session_id=%@, event=%@", session_id, event_id);
    if (!label.empty()) text += platform::format(", label=%@", label);
    // A duration shows only from 1 ms upwards.
    if (du >= 1) text += platform::format(", du=%ld", du);
    return platform::format("event: %@", text);
}
