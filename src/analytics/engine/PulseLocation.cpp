#include "analytics/engine/PulseLocation.h"

#include "analytics/api/PulseApp.h"
#include "platform/Clock.h"

PulseLocation& PulseLocation::sharedInstance() {
    static PulseLocation* l = new PulseLocation();
    return *l;
}

void PulseLocation::setLatitude(double latitude, double longitude) {
    if (latitude == 0 || longitude == 0) {
        PulseApp::debugf("Latitude or longitude may be wrong.");
        return;
    }
    auto& self = sharedInstance();
    std::lock_guard lock(self.mutex_);
    self.fix_ = {latitude, longitude, platform::Clock::now()};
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
