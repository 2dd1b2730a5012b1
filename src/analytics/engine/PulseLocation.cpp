#include "analytics/engine/PulseLocation.h"

#include <cmath>

#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "platform/Clock.h"

PulseLocation& PulseLocation::sharedInstance() {
    return PAInstance<PulseLocation>::get([] { return new PulseLocation(); });
}

void PulseLocation::setLatitude(double latitude, double longitude) {
    // A coordinate off the globe would reach the session record, and NaN would not
    // survive the cache file's JSON: both are refused as a zero is.
    const bool onGlobe = std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
    if (latitude == 0 || longitude == 0 || !onGlobe) {
        PulseApp::debugf("Latitude or longitude may be wrong.");
        return;
    }
    auto& self = sharedInstance();
    std::lock_guard lock(self.mutex_);
    self.fix_ = {latitude, longitude, platform::Clock::now()};
}

void PulseLocation::setLocation(const platform::Location& location) {
    setLatitude(location.latitude, location.longitude);
}

PulseLocation::Fix PulseLocation::fix() const {
    std::lock_guard lock(mutex_);
    return fix_;
}

PulseLocation::Fix PulseLocation::take() {
    std::lock_guard lock(mutex_);
    Fix f = fix_;
    fix_ = {};
    return f;
}
