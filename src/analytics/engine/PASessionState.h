// What the records engine asks of the app's session: whether one runs and whether the
// app is in the background, the session's timing, and its ending after a crash. The
// session object implements it and registers itself with the engine.
#pragma once

#include <cstdint>

class PASessionState {
  public:
    virtual ~PASessionState() = default;

    virtual bool inBackground() const = 0;
    // 0 none yet, 1 running, 2 ended.
    virtual std::int32_t status() const = 0;
    // Seconds since the session began; restarts the clock of a new one.
    virtual double endSessionTime() = 0;
    virtual void beginSessionTime() = 0;
    // The app crashed: the session ends now.
    virtual void endAfterCrash() = 0;
};
