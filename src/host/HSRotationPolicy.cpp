/*
 * Answers whether the screen may rotate by asking the page's shouldRotateToOrientation hook, and
 * uses the orientations given at construction when the page answers empty.
 * supportedInterfaceOrientations() asks about each of the four orientations in turn and combines
 * the asynchronous answers into one bit mask.
 */
#include "host/HSRotationPolicy.h"

#include <algorithm>

#include "host/HSInterfaceOrientation.h"
#include "host/HSPreferences.h"
#include "platform/Format.h"

HSRotationPolicy::HSRotationPolicy(std::vector<long> supportedOrientations)
    : supportedOrientations_(std::move(supportedOrientations)),
      lifeline_(std::make_shared<HSRotationPolicy*>(this)) {}

HSRotationPolicy::~HSRotationPolicy() {
    *lifeline_ = nullptr;
}

bool HSRotationPolicy::supportsOrientation(long orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

void HSRotationPolicy::shouldAutorotateToInterfaceOrientation(platform::WebView& view,
                                                              long orientation,
                                                              std::function<void(bool)> answer) {
    const std::string script = platform::format(
        "window.shouldRotateToOrientation && window.shouldRotateToOrientation(%ld);",
        HSInterfaceOrientation::mapIosOrientationToJsOrientation(orientation));
    // The callback holds the lifeline, not this, because the page may answer after the policy is
    // destroyed.
    view.evaluateScript(script, [life = lifeline_, orientation,
                                 answer = std::move(answer)](const std::string& result) {
        HSRotationPolicy* self = *life;
        if (!result.empty()) {
            // The page's text answer is read like a preference: "true" is true, and "false" is
            // false.
            answer(preferenceBool(result));
        } else {
            answer(self && self->supportsOrientation(orientation));
        }
    });
}

void HSRotationPolicy::supportedInterfaceOrientations(platform::WebView& view,
                                                      std::function<void(unsigned mask)> answer) {
    struct Tally {
        unsigned mask = 0;
        int answered = 0;
        std::function<void(unsigned)> answer;
    };
    // Shared by the four callbacks, so the count and the mask survive until the last answer, in
    // whatever order the answers arrive.
    auto tally = std::make_shared<Tally>();
    tally->answer = std::move(answer);
    for (long o = HSInterfaceOrientation::Portrait; o <= HSInterfaceOrientation::LandscapeLeft;
         ++o) {
        shouldAutorotateToInterfaceOrientation(view, o, [tally, o](bool accepted) {
            // Example: accepting orientations 1 and 3 gives 2 | 8 = 10.
            if (accepted) tally->mask |= 1u << o;
            // The count reaches 4 only once, so the caller is answered exactly once, after every
            // orientation has replied.
            if (++tally->answered == 4) tally->answer(tally->mask);
        });
    }
}
