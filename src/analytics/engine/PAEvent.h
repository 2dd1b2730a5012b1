// A counted or timed event: id, optional label, count and duration in milliseconds.
#pragma once

#include <cstdint>

#include "analytics/engine/PABaseEvent.h"

class PAEvent : public PABaseEvent {
  public:
    PAEvent() : PABaseEvent("event") {}

    std::string event_id;
    std::string label;  // empty: none
    std::int64_t acc = 0;
    std::int64_t du = 0;
    platform::Json values;  // null: none

    platform::Json archive() const override;
    void unarchive(const platform::Json& archived) override;
    std::string description() const override;
};
