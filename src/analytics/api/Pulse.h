// The public interface of the usage-analytics library: start it with the app key, then
// log page views, events, attribute events and timed events. Sessions follow the app's
// becoming active and resigning; crashes are recorded at the next start.
//
// Class operations only, callable from any thread: each checks its arguments, hands the
// work to the engine on the main run loop and returns at once. Bad arguments are ignored
// (with the diagnostic line where there is one). A program without a window reports its
// own life cycle with appDidBecomeActive() and appWillResignActive().
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/core/ReportPolicy.h"
#include "platform/Json.h"
#include "platform/Location.h"

class Pulse {
  public:
    static void startWithAppkey(const std::optional<std::string>& appKey, std::int32_t policy,
                                const std::optional<std::string>& channelId);
    static void startWithAppkey(const std::optional<std::string>& appKey);
    static void startSession();

    // The user's choice whether this app records analytics at all, kept in the user
    // defaults ("plEnabled"; on until first switched off). Switching off ends the running
    // session without a record and deletes everything not yet uploaded (records in memory
    // and in the cache file, envelope files, a crash not yet recorded); from then on every
    // recording call, start included, does nothing: no file is written and nothing is
    // sent. Switching on again begins a new session (after a start given while off, that
    // start now runs). Any thread; the work runs on the main loop (at once on the main
    // thread).
    static void setEnabled(bool on);
    static bool isEnabled();

    // The app's life cycle, for programs that post no application notifications.
    static void appDidBecomeActive();
    static void appWillResignActive();
    // Called on the main thread, it ends the session and writes every record to the
    // cache file before it returns (the main loop need not run again); from another
    // thread it is posted to the main loop like the others.
    static void appWillTerminate();

    // Where reports and configuration requests go: base URLs ("http://host:port" or
    // "https://..."; the services' paths are appended). Without a collector nothing is
    // uploaded and the envelope files wait on disk.
    static void setCollectorURL(const std::string& url);
    static void setBackupCollectorURL(const std::string& url);
    static void setConfigServerURL(const std::string& url);

    static void setAppVersion(const std::string& version);
    static void setCrashReportEnabled(bool on);
    static void setLogEnabled(bool on);
    static void setBackgroundTaskEnabled(bool on);
    static void setEncryptEnabled(bool on);
    static void setLogSendInterval(double seconds);

    static void logPageView(const std::string& page, std::int32_t seconds);
    static void beginLogPageView(const std::string& page);
    static void endLogPageView(const std::string& page);

    static void event(const std::string& eventId);
    static void event(const std::string& eventId, const std::string& label);
    static void eventAcc(const std::string& eventId, std::int64_t count);
    static void event(const std::string& eventId, const std::string& label, std::int64_t count);
    static void eventDurations(const std::string& eventId, std::int32_t milliseconds);
    static void eventLabelDurations(const std::string& eventId, const std::string& label,
                                    std::int32_t milliseconds);
    static void eventAttributes(const std::string& eventId, const platform::Json& attributes);
    static void eventAttributesCounter(const std::string& eventId, const platform::Json& attributes,
                                       std::int32_t counter);
    static void eventAttributesDurations(const std::string& eventId,
                                         const platform::Json& attributes,
                                         std::int32_t milliseconds);

    static void beginEvent(const std::string& eventId);
    static void endEvent(const std::string& eventId);
    static void beginEvent(const std::string& eventId, const std::string& label);
    static void endEvent(const std::string& eventId, const std::string& label);
    static void beginEventPrimarykeyAttributes(const std::string& eventId,
                                               const std::string& primaryKey,
                                               const platform::Json& attributes);
    static void endEventPrimarykey(const std::string& eventId, const std::string& primaryKey);

    // Asks the configuration service for new settings (at most once per "oc_interval"
    // minutes, 10 by default); "OnlineConfigDidFinishedNotification" follows on the main
    // thread either way.
    static void updateOnlineConfig();
    static platform::Json getConfigParams();
    static std::optional<std::string> getConfigParams(const std::string& key);
    static std::optional<std::string> getAdURL();

    // A location for the next session record: kept until the session closes, which
    // copies it with the time it was given and forgets it. A coordinate of 0 is refused.
    static void setLatitude(double latitude, double longitude);
    static void setLocation(const platform::Location& location);
    // 0 to 1800 seconds are kept; anything else (compared unsigned) becomes 1800.
    static void setLatency(std::int32_t seconds);
    static std::uint32_t latency();
    static bool isJailbroken();

    static void setWrapperType(const std::string& type);
    static void setWrapperVersion(const std::string& version);
    static void setWrapperType(const std::string& type, const std::string& version);

    static void profileSignInWithPUID(const std::string& puid);
    static void profileSignInWithPUID(const std::string& puid, const std::string& provider);
    static void profileSignOff();
};
