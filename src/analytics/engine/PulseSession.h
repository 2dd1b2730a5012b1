// The session state of the app: begun when it becomes active, ended when it resigns or
// terminates. Sign-in and sign-off split the running session.
//
// One shared instance. appActivate() and appInactivate() run on the thread delivering the
// application's notifications (the main thread); the flags may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "analytics/engine/PASessionState.h"

class PulseSession final : public PASessionState {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseSession& shared();

    std::atomic<bool> observerRegistered{false};
    std::atomic<bool> appInBackGround{false};
    std::atomic<bool> appBeKilling{false};
    std::atomic<bool> appCrashed{false};
    std::atomic<std::int32_t> sessionStatus{0};  // 0 none yet, 1 running, 2 ended
    std::atomic<double> lastLaunchTime{0};

    void appActivate();
    // notificationName: the application event that ended the session, or empty. For
    // termination (main thread only) everything is written before it returns. A session
    // is ended once: a second call (a crash or termination after resigning) adds no
    // second record for it.
    void appInactivate(const std::string& notificationName = {});
    void beginSessionTime() override;
    // Seconds since the session began; 3600 when that exceeds 7200.
    double endSessionTime() override;
    void ensureSessionLaunch();
    // Analytics was switched off: the running session ends without a record.
    void discardSession();
    // Analytics was switched on again: a new session begins (in the foreground, once the
    // library was started in this process).
    void beginAfterSwitchOn();
    // Observes the application's becoming active, resigning and terminating (once).
    void registerObservers();

    // The caller's half of sign-in and sign-off; any thread.
    static void profileSignInPUID(const std::string& puid);
    static void profileSignInPUID(const std::string& puid, const std::string& provider);
    static void signInPUID(const std::string& puid, const std::string& provider);
    static void profileSignOff();

    void resetForTesting();

    // What the records engine reads.
    bool inBackground() const override { return appInBackGround.load(); }
    std::int32_t status() const override { return sessionStatus.load(); }
    void endAfterCrash() override;

  private:
    PulseSession();
    void appTerminate();
};
