/*
 * Converts orientation names from Info.json into the platform's orientation numbers, and converts
 * those numbers into the angles the page receives.
 */
#include "host/HSInterfaceOrientation.h"

std::vector<long> HSInterfaceOrientation::parseInterfaceOrientations(const platform::Json& names) {
    std::vector<long> result;
    if (names.is_array()) {
        for (const auto& name : names) {
            // Non-string entries are skipped like unknown names. Duplicates are kept: two
            // "UIInterfaceOrientationPortrait" entries give [1, 1].
            if (!name.is_string()) continue;
            if (name == "UIInterfaceOrientationPortrait")
                result.push_back(Portrait);
            else if (name == "UIInterfaceOrientationPortraitUpsideDown")
                result.push_back(PortraitUpsideDown);
            else if (name == "UIInterfaceOrientationLandscapeRight")
                result.push_back(LandscapeRight);
            else if (name == "UIInterfaceOrientationLandscapeLeft")
                result.push_back(LandscapeLeft);
        }
    }
    // Traced: ["Foo"], an empty array or a value that is not an array all give [Portrait].
    if (result.empty()) result.push_back(Portrait);
    return result;
}

long HSInterfaceOrientation::mapIosOrientationToJsOrientation(long orientation) {
    // Portrait and any number outside the enum, such as 0 or 5, both map to 0.
    switch (orientation) {
        case PortraitUpsideDown:
            return 180;
        case LandscapeRight:
            return 90;
        case LandscapeLeft:
            return -90;
        default:
            return 0;
    }
}
