/*
 * Archives and restores an ended session's length, page views and location on top of the base
 * record's keys, and prints its debug line.
 */
#include "analytics/engine/PATerminate.h"

#include "platform/Format.h"

platform::Json PATerminate::archive() const {
    platform::Json a = PABaseEvent::archive();
    a["self.duration"] = duration;
    a["self.pageViews"] = pageViews;
    a["self.latitude"] = latitude;
    a["self.longitude"] = longitude;
    a["self.gps_time"] = gps_time;
    return a;
}

void PATerminate::unarchive(const platform::Json& a) {
    PABaseEvent::unarchive(a);
    duration = a.value("self.duration", 0.0);
    // A missing or non-array value becomes an empty array, so the later push_back and empty()
    // calls work on an array.
    pageViews = a.value("self.pageViews", platform::Json::array());
    if (!pageViews.is_array()) pageViews = platform::Json::array();
    latitude = a.value("self.latitude", 0.0);
    longitude = a.value("self.longitude", 0.0);
    // The defaults of 0 make hasLocation() false for archives that carry no location.
    gps_time = a.value("self.gps_time", std::int64_t{0});
}

std::string PATerminate::description() const {
    std::string text = platform::format("session_id=%@, duration=%f", session_id, duration);
    // The page list is appended only when it is not empty.
    if (!pageViews.empty()) text += platform::format(",pageViews=%@", pageViews);
    return platform::format("session: %@", text);
}
