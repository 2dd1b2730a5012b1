#include "analytics/engine/PulseSession.h"

#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PAWorkDispatch.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

PulseSession& PulseSession::shared() {
    return PAInstance<PulseSession>::get([] { return new PulseSession(); });
}

PulseSession::PulseSession() {
    lastLaunchTime = platform::Clock::now();
    PulseInternal::shared().setSessionState(this);
}

void PulseSession::endAfterCrash() {
    appCrashed = true;
    appInactivate();
}

void PulseSession::resetForTesting() {
    appInBackGround = false;
    appBeKilling = false;
    appCrashed = false;
    sessionStatus = 0;
    lastLaunchTime = platform::Clock::now();
}

void PulseSession::registerObservers() {
    if (observerRegistered.exchange(true)) return;
    auto& nc = platform::NotificationCenter::defaultCenter();
    nc.addObserver(
        platform::kApplicationDidBecomeActive, nullptr,
        [this](const platform::Notification&) { appActivate(); }, this);
    for (const char* name :
         {platform::kApplicationWillResignActive, platform::kApplicationWillTerminate}) {
        nc.addObserver(
            name, nullptr, [this](const platform::Notification& n) { appInactivate(n.name); },
            this);
    }
}

void PulseSession::appActivate() {
    appInBackGround = false;
    if (!PulseConfig::analyticsEnabled()) return;
    if (sessionStatus == 1) PulseApp::debugf("WARNING app has already activate.");
    beginSessionTime();
    PAWorkDispatch::shared().sendEvent(platform::Json(), DispatchSessionBegin);
}

void PulseSession::beginSessionTime() {
    if (sessionStatus != 0) PulseInternal::shared().setSessionID(PAEnvironment::sessionId());
    sessionStatus = 1;
    lastLaunchTime = platform::Clock::now();
}

double PulseSession::endSessionTime() {
    const double duration = platform::Clock::now() - lastLaunchTime;
    return duration > 7200 ? 3600 : duration;
}

void PulseSession::ensureSessionLaunch() {
    if (sessionStatus == 0) appActivate();
}

void PulseSession::discardSession() {
    if (sessionStatus == 1) sessionStatus = 2;
}

void PulseSession::beginAfterSwitchOn() {
    if (!PulseConfig::analyticsEnabled()) return;
    PulseInternal::shared().setSessionID(PAEnvironment::sessionId());
    // Not before the app has started the library in this process (a key stored by an
    // earlier run is not a start).
    if (appInBackGround || sessionStatus == 1 || !observerRegistered) return;
    appActivate();
}

void PulseSession::appInactivate(const std::string& notificationName) {
    if (notificationName == platform::kApplicationWillTerminate) {
        appTerminate();
        return;
    }
    appInBackGround = true;
    if (!PulseConfig::analyticsEnabled()) return;
    if (sessionStatus.exchange(2) != 1) {
        // Ended already (or never begun): no second record for the same session. What a
        // crash added since goes to the cache file with the records written there before.
        if (appCrashed) PulseInternal::shared().saveForExit();
        return;
    }
    const double duration = endSessionTime();
    if (!appCrashed && !appBeKilling && PulseApp::shared().backgroundTaskEnabled()) {
        PAWorkDispatch::shared().sendEvent(platform::Json(duration), DispatchSessionEnd);
    } else {
        PulseInternal& engine = PulseInternal::shared();
        engine.stopSession(duration);
        engine.saveAndCleanCache();
    }
}

// No time is left after termination and the main loop runs no more: what was handed to
// the engine is worked now (the end of a session that resigning queued among it), a
// session still running ends here, and every record goes to the cache file before the
// process exits. A session that resigning ended already is not ended twice.
void PulseSession::appTerminate() {
    appInBackGround = true;
    appBeKilling = true;
    if (!PulseConfig::analyticsEnabled()) return;
    PAWorkDispatch::shared().drain();
    PulseInternal& engine = PulseInternal::shared();
    if (sessionStatus == 1) {
        sessionStatus = 2;
        engine.stopSession(endSessionTime());
    }
    engine.saveForExit();
}

void PulseSession::profileSignInPUID(const std::string& puid) {
    signInPUID(puid, "_adhoc");
}

void PulseSession::profileSignInPUID(const std::string& puid, const std::string& provider) {
    signInPUID(puid, provider.empty() ? "_adhoc" : provider);
}

void PulseSession::signInPUID(const std::string& puid, const std::string& provider) {
    if (puid.empty()) {
        PulseApp::debugf("ERROR, invalid puid.");
        return;
    }
    if (puid.size() > 64) {
        PulseApp::debugf("ERROR, puid's max length is 64 byte.");
        return;
    }
    if (provider.size() > 32) {
        PulseApp::debugf("ERROR, provider's max length is 32 byte.");
        return;
    }
    PAWorkDispatch::shared().sendEvent(
        platform::Json{{"PLProfileProvider", PAUtil::validUTF8(provider)},
                       {"PLProfilePUID", PAUtil::validUTF8(puid)}},
        DispatchSignIn);
}

void PulseSession::profileSignOff() {
    PAWorkDispatch::shared().sendEvent(platform::Json(), DispatchSignOff);
}
