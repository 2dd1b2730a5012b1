// The platform's interface orientations: their numbers, the names Info.json lists them
// under, and the angles the page's rotation hook receives. A value type of pure
// functions, so a screen that only needs to tell portrait from landscape (the splash
// screen) does not need the host.
//
// Any thread.
#pragma once

#include <vector>

#include "platform/Json.h"

class HSInterfaceOrientation {
  public:
    // Orientation numbers of the platform; bit 1 << o of an orientation mask stands for o.
    enum Value : long {
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeRight = 3,
        LandscapeLeft = 4,
    };

    // The orientations of "UISupportedInterfaceOrientations" in order; unknown names are
    // skipped, and a list without a known name (or no list) means portrait.
    static std::vector<long> parseInterfaceOrientations(const platform::Json& names);
    // Degrees for the page: 0, 180, 90 and -90; 0 for an unknown orientation.
    static long mapIosOrientationToJsOrientation(long orientation);
};
