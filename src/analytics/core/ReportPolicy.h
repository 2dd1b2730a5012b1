// When stored reports are uploaded; the scheduler applies the rule of each value.
#pragma once

#include <cstdint>

enum ReportPolicy : std::int32_t {
    PolicyRealtime = 0,    // whenever more than 15 s have passed since the last attempt
    PolicyLaunch = 1,      // when a session begins
    PolicyInterval = 6,    // when the send interval has passed since the last attempt
    PolicyBackground = 8,  // when the app goes to the background, or after a long silence
};
