/*
 * Static front of the Pulse analytics API, with most calls forwarded to shared engine objects.
 * Switching analytics off deletes pending records and their files on the main thread. A start
 * asked for while analytics is off is kept in DeferredStart and replayed when setEnabled(true)
 * turns it back on. startWithAppkey stores the key and policy in configuration, installs the job
 * and online config, announces the key, registers session observers once and queues the session
 * launch on the main loop. Session changes and wrapper settings go through onMain.
 */
#include "analytics/api/Pulse.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "analytics/builder/PulseEnvelope.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/crash/PAUncaughtExceptionHandler.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/engine/PulseEvent.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/engine/PulseLocation.h"
#include "analytics/engine/PulseSession.h"
#include "analytics/transport/PulseJob.h"
#include "analytics/transport/PulseOnlineConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

using platform::Json;

namespace {

// Runs the work inline when already on the main thread, so its effect is visible when the caller
// returns; from any other thread it is posted and runs later.
void onMain(std::function<void()> work) {
    if (platform::MainLoop::isMainThread()) {
        work();
    } else {
        platform::MainLoop::post(std::move(work));
    }
}

// A start given while analytics is off: it runs when analytics is switched on again.
struct DeferredStart {
    // Guards the fields below: startWithAppkey writes them on its caller's thread, while the
    // switch-on reads them inside work run on the main thread.
    std::mutex mutex;
    // Unset when no start waits; a later deferred start overwrites an earlier one.
    std::optional<std::string> appKey;
    std::int32_t policy = PolicyLaunch;
    std::optional<std::string> channelId;
};

DeferredStart& deferredStart() {
    // The object is never deleted, so it is not destroyed during static destruction at exit.
    static DeferredStart* d = new DeferredStart();
    return *d;
}

}  // namespace

bool Pulse::isEnabled() {
    return PulseConfig::analyticsEnabled();
}

void Pulse::setEnabled(bool on) {
    // Read before the new value is stored, so that switching on can tell whether analytics was
    // already on.
    const bool was = isEnabled();
    PulseConfig::setConfigure(on, "plEnabled");
    PAUncaughtExceptionHandler::setSuspended(!on);
    // Switching off clears everything even when analytics was already off, because `was` is only
    // consulted on the way on.
    if (!on) {
        onMain([] {
            PulseSession::shared().discardSession();
            PulseInternal::shared().discardEverything();
            PulseLocation::sharedInstance().take();
            for (const auto& file : PAEnvelopeFiles::list()) {
                std::error_code ec;
                std::filesystem::remove(file, ec);
            }
            PAEnvelopeFiles::removeLeftovers();
            PAUncaughtExceptionHandler::discardPendingCrash();
            // Files set aside as unreadable hold records too.
            for (const auto& file : {PulseInternal::shared().cacheFilePath(),
                                     PAUncaughtExceptionHandler::crashFilePath()}) {
                std::error_code ec;
                std::filesystem::remove(file.string() + ".damaged", ec);
            }
            PulseApp::debugf("analytics switched off: pending records deleted");
        });
        return;
    }
    // An on that was already on neither replays a start nor begins a session again.
    if (was) return;
    onMain([] {
        std::optional<std::string> key;
        std::int32_t policy = PolicyLaunch;
        std::optional<std::string> channel;
        {
            DeferredStart& d = deferredStart();
            std::lock_guard lock(d.mutex);
            // std::exchange takes the stored key and channel and clears them, so each deferred
            // start is replayed at most once.
            key = std::exchange(d.appKey, std::nullopt);
            policy = d.policy;
            channel = std::exchange(d.channelId, std::nullopt);
        }
        // The new setting is stored before this work runs, so this start goes past the off check
        // and does the full start.
        if (key) startWithAppkey(key, policy, channel);
        PulseSession::shared().beginAfterSwitchOn();
    });
}

void Pulse::startWithAppkey(const std::optional<std::string>& appKey, std::int32_t policy,
                            const std::optional<std::string>& channelId) {
    PulseEnvelope::install();
    PulseApp& app = PulseApp::shared();
    PulseApp::debugf("analytics sdk version %@ , app version %@", "3.6.5",
                     PAEnvironment::appVersionString());
    // A missing or empty key stops after a log line; nothing is stored or deferred.
    if (PAUtil::isEmptyString(appKey)) {
        platform::log(
            "PLOG: appkey can not be found or not valid. Pulse methods must be called after "
            "[Pulse startWithAppkey...]!");
        return;
    }
    // Only the latest arguments are kept; the start returns here and runs again from
    // setEnabled(true).
    if (!isEnabled()) {
        DeferredStart& d = deferredStart();
        std::lock_guard lock(d.mutex);
        d.appKey = appKey;
        d.policy = policy;
        d.channelId = channelId;
        PulseApp::debugf("analytics is switched off: start waits until it is on again");
        return;
    }
    // The key is made valid UTF-8 before it is compared with the stored one and saved.
    const std::string key = PAUtil::validUTF8(*appKey);
    auto stored = PulseConfig::configureWithKey("appkey");
    // Only a warning: the new key replaces the old one below.
    if (stored && stored->is_string() && stored->get<std::string>() != key) {
        platform::log("WARNING: Appkey is different from the past.");
    }
    PulseJob::install();
    PulseOnlineConfig::shared();  // observes the key's arrival below
    PulseConfig::setConfigure(key, "appkey");
    PulseConfig::setConfigure(static_cast<std::uint32_t>(policy), "plcReportPolicy");
    app.setAppid(key);
    // Only the first start records this time; later starts leave it unchanged.
    if (!PulseConfig::configureWithKey("plSeparatedTime")) {
        PulseConfig::setConfigure(platform::Clock::now(), "plSeparatedTime");
    }
    platform::NotificationCenter::defaultCenter().post("plGotAppkeyNotification");
    if (!PAUtil::isEmptyString(channelId)) app.setChannel(PAUtil::validUTF8(*channelId));
    PulseSession& session = PulseSession::shared();
    // Observers are registered and the app's crash report setting is passed to PulseInternal only
    // while the session's observerRegistered flag is unset.
    if (!session.observerRegistered) {
        session.registerObservers();
        PulseInternal::shared().setCrashReportEnabled(app.crashReportEnabled());
    }
    // Posted even when called on the main thread, so the session launch happens on a later turn of
    // the main loop, after this call has returned.
    platform::MainLoop::post([] { PulseSession::shared().ensureSessionLaunch(); });
}

void Pulse::startWithAppkey(const std::optional<std::string>& appKey) {
    startWithAppkey(appKey, PolicyLaunch, std::nullopt);
}

void Pulse::setCollectorURL(const std::string& url) {
    PulseConfig::setCollectorURL(url);
}

void Pulse::setBackupCollectorURL(const std::string& url) {
    PulseConfig::setBackupCollectorURL(url);
}

void Pulse::setConfigServerURL(const std::string& url) {
    PulseConfig::setConfigServerURL(url);
}

void Pulse::startSession() {
    // startSession and appDidBecomeActive do the same thing: both activate the session on the main
    // thread.
    onMain([] { PulseSession::shared().appActivate(); });
}

void Pulse::appDidBecomeActive() {
    onMain([] { PulseSession::shared().appActivate(); });
}

void Pulse::appWillResignActive() {
    onMain([] { PulseSession::shared().appInactivate(platform::kApplicationWillResignActive); });
}

void Pulse::appWillTerminate() {
    onMain([] { PulseSession::shared().appInactivate(platform::kApplicationWillTerminate); });
}

void Pulse::setAppVersion(const std::string& version) {
    // An empty version is ignored, and the crash handler is told only when a version is actually
    // set.
    if (version.empty()) return;
    PulseApp::shared().setAppVersion(PAUtil::validUTF8(version));
    PAUncaughtExceptionHandler::appVersionChanged();
}

void Pulse::setCrashReportEnabled(bool on) {
    PulseInternal::shared().setCrashReportEnabled(on);
}
void Pulse::setLogEnabled(bool on) {
    PulseApp::shared().setLogEnabled(on);
}
void Pulse::setBackgroundTaskEnabled(bool on) {
    PulseApp::shared().setBackgroundTaskEnabled(on);
}
void Pulse::setEncryptEnabled(bool on) {
    PulseApp::shared().setEncryptEnabled(on);
}

void Pulse::setLogSendInterval(double seconds) {
    // The negated test also rejects NaN. Example: 60 logs an error and keeps the old interval,
    // while 120 is stored as plcReportInterval.
    if (!(seconds >= 90)) {
        platform::log("ERROR: can't less 90s for log send interval.");
        return;
    }
    PulseConfig::setConfigure(seconds, "plcReportInterval");
    // The app's interval comes from PulseApp::minReportInterval, not from seconds directly.
    PulseApp::shared().setLogSendInterval(PulseApp::minReportInterval());
}

void Pulse::logPageView(const std::string& page, std::int32_t seconds) {
    PulseEvent::logPageView(page, seconds);
}
void Pulse::beginLogPageView(const std::string& page) {
    PulseEvent::beginLogPageView(page);
}
void Pulse::endLogPageView(const std::string& page) {
    PulseEvent::endLogPageView(page);
}

void Pulse::event(const std::string& eventId) {
    // A plain event counts 1 and has a duration of 0; eventAcc below passes its own count instead.
    PulseEvent::eventJob(eventId, {}, 1, 0);
}
void Pulse::event(const std::string& eventId, const std::string& label) {
    PulseEvent::eventJob(eventId, label, 1, 0);
}
void Pulse::eventAcc(const std::string& eventId, std::int64_t count) {
    PulseEvent::eventJob(eventId, {}, count, 0);
}
void Pulse::event(const std::string& eventId, const std::string& label, std::int64_t count) {
    PulseEvent::eventJob(eventId, label, count, 0);
}
void Pulse::eventDurations(const std::string& eventId, std::int32_t milliseconds) {
    PulseEvent::eventJob(eventId, {}, 1, milliseconds);
}

void Pulse::eventLabelDurations(const std::string& eventId, const std::string& label,
                                std::int32_t milliseconds) {
    // Durations outside 1 ms up to just below two hours (7,200,000 ms) are dropped without any
    // record.
    if (milliseconds < 1 || milliseconds >= 7200000) return;
    PulseEvent::eventJob(eventId, label, 1, milliseconds);
}

void Pulse::eventAttributes(const std::string& eventId, const Json& attributes) {
    PulseEvent::event(eventId, attributes, 0);
}

void Pulse::eventAttributesCounter(const std::string& eventId, const Json& attributes,
                                   std::int32_t counter) {
    // Non-object attributes are dropped. The counter goes as decimal text under __ct__ into a
    // copy, so the caller's object is left unchanged; for example, counter 7 adds "__ct__": "7".
    if (!attributes.is_object()) return;
    Json copy = attributes;
    copy["__ct__"] = platform::format("%d", counter);
    eventAttributes(eventId, copy);
}

void Pulse::eventAttributesDurations(const std::string& eventId, const Json& attributes,
                                     std::int32_t milliseconds) {
    if (milliseconds < 1 || milliseconds >= 7200000) return;
    PulseEvent::event(eventId, attributes, milliseconds);
}

void Pulse::beginEvent(const std::string& eventId) {
    PulseEvent::beginEvent(eventId, std::string());
}
void Pulse::endEvent(const std::string& eventId) {
    PulseEvent::endEvent(eventId, std::string());
}
void Pulse::beginEvent(const std::string& eventId, const std::string& label) {
    PulseEvent::beginEvent(eventId, label);
}
void Pulse::endEvent(const std::string& eventId, const std::string& label) {
    PulseEvent::endEvent(eventId, label);
}

void Pulse::beginEventPrimarykeyAttributes(const std::string& eventId,
                                           const std::string& primaryKey, const Json& attributes) {
    PulseEvent::beginEventPrimarykey(eventId, primaryKey, attributes);
}

void Pulse::endEventPrimarykey(const std::string& eventId, const std::string& primaryKey) {
    PulseEvent::endEventPrimarykey(eventId, primaryKey);
}

void Pulse::updateOnlineConfig() {
    PulseOnlineConfig::shared().updateOnlineConfig();
}

Json Pulse::getConfigParams() {
    return PulseOnlineConfig::shared().onlineConfig();
}

std::optional<std::string> Pulse::getConfigParams(const std::string& key) {
    return PulseOnlineConfig::shared().onlineConfigWithKey(key);
}

std::optional<std::string> Pulse::getAdURL() {
    // Always logs and answers nullopt.
    platform::log("PLOG: ERROR getAdURL method already invalid, please remove it.");
    return std::nullopt;
}

void Pulse::setLatitude(double latitude, double longitude) {
    // Location calls are ignored while analytics is off, matching the location cleared on
    // switch-off.
    if (!isEnabled()) return;
    PulseLocation::setLatitude(latitude, longitude);
}

void Pulse::setLocation(const platform::Location& location) {
    if (!isEnabled()) return;
    PulseLocation::setLocation(location);
}

void Pulse::setLatency(std::int32_t seconds) {
    // The unsigned cast turns a negative value into a huge one, so it is clamped as well. Values
    // above 1800 s are stored as 1800; for example, 600 stays 600 and -5 becomes 1800.
    const auto value = static_cast<std::uint32_t>(seconds);
    PulseJob::shared().latency_sdk = static_cast<std::int32_t>(value > 1800 ? 1800 : value);
}

std::uint32_t Pulse::latency() {
    return static_cast<std::uint32_t>(PulseJob::shared().latency_sdk.load());
}

bool Pulse::isJailbroken() {
    return PAEnvironment::isDeviceJailBreak();
}

void Pulse::setWrapperType(const std::string& type) {
    // An empty type is ignored. The UTF-8-checked copy is captured by value, so it outlives this
    // call when the assignment is posted.
    if (type.empty()) return;
    std::string text = PAUtil::validUTF8(type);
    onMain([text] { PulseInternal::shared().wrapperType = text; });
}

void Pulse::setWrapperVersion(const std::string& version) {
    if (version.empty()) return;
    std::string text = PAUtil::validUTF8(version);
    onMain([text] { PulseInternal::shared().wrapperVersion = text; });
}

void Pulse::setWrapperType(const std::string& type, const std::string& version) {
    // Type and version are set by two separate onMain calls, each skipped independently when its
    // text is empty.
    setWrapperType(type);
    setWrapperVersion(version);
}

void Pulse::profileSignInWithPUID(const std::string& puid) {
    PulseSession::profileSignInPUID(puid);
}

void Pulse::profileSignInWithPUID(const std::string& puid, const std::string& provider) {
    PulseSession::profileSignInPUID(puid, provider);
}

void Pulse::profileSignOff() {
    PulseSession::profileSignOff();
}
