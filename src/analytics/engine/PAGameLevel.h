// One started, unfinished level of a game: when its clock last started, whether it runs,
// and the seconds it has run so far. Kept in memory only (a restart forgets levels).
// Plain value; PulseGameAnalytics guards it with its own lock.
#pragma once

#include <string>

struct PAGameLevel {
    double ts = 0;  // seconds since 1970 when its clock last started
    std::string name;
    bool running = true;
    double du = 0;  // accumulated seconds
};
