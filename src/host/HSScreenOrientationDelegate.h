// The questions another screen (the in-app browser) asks the host so that it rotates
// as the host does. The page may veto an orientation, and the page answers
// asynchronously, so the two orientation questions answer through a callback.
//
// Main thread only; callbacks run on the main thread.
#pragma once

#include <functional>

class HSScreenOrientationDelegate {
  public:
    virtual ~HSScreenOrientationDelegate() = default;

    // Bit 1 << o for each orientation o (1 to 4) the host accepts.
    virtual void supportedInterfaceOrientations(std::function<void(unsigned mask)> answer) = 0;
    virtual void shouldAutorotateToInterfaceOrientation(long orientation,
                                                        std::function<void(bool)> answer) = 0;
    virtual bool shouldAutorotate() const = 0;
};
