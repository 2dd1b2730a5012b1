// The location stored for the next session record; the session close copies and resets
// it. Any thread (a lock guards the fields).
#pragma once

#include <mutex>

#include "platform/Location.h"

class PulseLocation {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseLocation& sharedInstance();

    // Refuses a latitude or longitude of 0 ("Latitude or longitude may be wrong."), and
    // so a coordinate that is not a number or lies off the globe; otherwise stores both
    // and gps_time = now.
    static void setLatitude(double latitude, double longitude);
    // The location's coordinate, as setLatitude().
    static void setLocation(const platform::Location& location);

    struct Fix {
        double latitude = 0, longitude = 0, gps_time = 0;
    };
    Fix fix() const;
    // Returns the stored fix and resets it to zeros.
    Fix take();

  private:
    PulseLocation() = default;
    mutable std::mutex mutex_;
    Fix fix_;
};
