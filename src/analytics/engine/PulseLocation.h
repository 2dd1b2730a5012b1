// The location stored for the next session record; the session close copies and resets
// it. Any thread (a lock guards the fields).
#pragma once

#include <mutex>

class PulseLocation {
  public:
    static PulseLocation& sharedInstance();

    // Refuses a latitude or longitude of 0 ("Latitude or longitude may be wrong.");
    // otherwise stores both and gps_time = now.
    static void setLatitude(double latitude, double longitude);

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
