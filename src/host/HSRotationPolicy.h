// Which orientations the host's screen takes: the page may decide through its hook
// window.shouldRotateToOrientation(degrees); when it has none (an empty answer), the
// orientations the application declares decide.
//
// Main thread only; answers come through callbacks on the main thread, after the page's.
// The web view must outlive it; an answer arriving after it is gone falls back to false.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/WebView.h"

class HSRotationPolicy {
  public:
    explicit HSRotationPolicy(std::vector<long> supportedOrientations);
    ~HSRotationPolicy();
    HSRotationPolicy(const HSRotationPolicy&) = delete;
    HSRotationPolicy& operator=(const HSRotationPolicy&) = delete;

    const std::vector<long>& supportedOrientations() const { return supportedOrientations_; }
    bool supportsOrientation(long orientation) const;

    void shouldAutorotateToInterfaceOrientation(platform::WebView& view, long orientation,
                                                std::function<void(bool)> answer);
    // Bit 1 << o for each orientation o (1 to 4) accepted, once all four have answered.
    void supportedInterfaceOrientations(platform::WebView& view,
                                        std::function<void(unsigned mask)> answer);

  private:
    std::vector<long> supportedOrientations_;
    std::shared_ptr<HSRotationPolicy*> lifeline_;
};
