// An ended session: its length, the pages viewed in it and the location stored for it.
#pragma once

#include <cstdint>

#include "analytics/engine/PABaseEvent.h"

class PATerminate : public PABaseEvent {
  public:
    PATerminate() : PABaseEvent("terminate") {}

    double duration = 0;                                 // seconds
    platform::Json pageViews = platform::Json::array();  // [page name, seconds] pairs
    double latitude = 0, longitude = 0;
    std::int64_t gps_time = 0;  // ms since 1970

    bool hasLocation() const { return latitude != 0 && longitude != 0 && gps_time > 0; }

    platform::Json archive() const override;
    void unarchive(const platform::Json& archived) override;
    std::string description() const override;
};
