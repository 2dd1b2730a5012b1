// The recording engine: the session's records in four containers, the open page views
// and timed events, and the cache file that keeps the records across launches.
//
// One shared instance. Everything here runs on the main thread (records arrive through
// PAWorkDispatch), except the immediate close of a session that ends with the app's
// termination, which runs on the thread delivering that notification.
//
// The cache file stays on disk while its records are in memory and is replaced whenever
// they are written again, so a process killed at any moment leaves every record that was
// ever written in either the cache file or a report. Whoever takes records out of the
// containers for good (the report builder) calls discardCacheFile() afterwards.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/PADispatchEvent.h"
#include "analytics/engine/PAEkv.h"
#include "analytics/engine/PAError.h"
#include "analytics/engine/PAEvent.h"
#include "analytics/engine/PASessionState.h"
#include "analytics/engine/PATerminate.h"
#include "platform/DispatchQueue.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"

class PulseInternal {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    static PulseInternal& shared();

    std::vector<std::shared_ptr<PATerminate>> terminates;
    std::vector<std::shared_ptr<PAEvent>> events;
    std::vector<std::shared_ptr<PAError>> errors;
    std::vector<std::shared_ptr<PAEkv>> ekv;
    std::vector<std::shared_ptr<PABaseEvent>> tmpContainer;
    platform::Json error_support_info;  // image information for crash records
    std::string wrapperType, wrapperVersion;
    platform::Json pageItems = platform::Json::array();  // finished (page, seconds) pairs
    std::map<std::string, double> pageItemsHash;         // open pages and their start
    std::map<std::string, std::deque<std::shared_ptr<PAEkv>>> ekvBeginTimes;
    std::map<std::string, std::deque<std::shared_ptr<PAEvent>>> eventBeginTimes;

    const std::string& sessionID() const { return sessionID_; }
    void setSessionID(std::string id) { sessionID_ = std::move(id); }

    // The upload run's queue (one operation at a time) and the online configuration's
    // (at most two).
    platform::OperationQueue& sendLogQueue() { return *sendLogQueue_; }
    platform::OperationQueue& otherQueue() { return *otherQueue_; }

    void workEvent(const PADispatchEvent& event);
    bool hasJob() const;
    // False when 5000 events were recorded within the 8-hour window, which runs across
    // launches; the first refusal of each window writes the warning in every mode.
    bool checkEventLimit();
    // Packs the containers into a report through the report builder, when one is set.
    void generateEnvelopeFile();
    void removeCacheData();
    // Analytics was switched off: every record, open page and timed event goes, with
    // the cache file (envelope files are the caller's).
    void discardEverything();
    void removeSessions();
    void removeInstanceMsgs();
    void buildDummySession();
    void saveAndCleanCache();
    // The app terminates: every record in memory, those waiting for a session included,
    // goes to the cache file (with the records the file held already).
    void saveForExit();
    void stopSession(double seconds);
    // The session the records belong to registers itself here (it outlives the engine's
    // use of it); until then the engine sees a session that has not begun.
    void setSessionState(PASessionState* session);
    PASessionState& sessionState();
    // Turns crash capture on or off with the setting: installs the handlers once, and
    // records what a crash notification reports while it is on.
    void setCrashReportEnabled(bool on);
    // Records a crash in this process and ends the session at once.
    void error(const std::optional<std::string>& text);
    // The "PulseCrashCatch" observer: stores "PLAppVersion" and records the exception.
    void saveCrashInfo(const platform::Notification& notification);
    static void setErrorSupportInfo(const platform::Json& info);

    std::filesystem::path cacheFilePath() const;
    void archiveCacheToFile();
    // Reads in the cache file's records unless they are in memory already. The first call
    // of a process first finishes a packing that a killed process left half done and
    // removes the files such a process left behind.
    void loadCache();
    void discardCacheFile();
    // Packing: the records in memory (and in the cache file) now belong to the envelope
    // of that name. Replaces the cache file atomically with that mark alone; false when
    // it could not be written.
    bool markCachePacked(const std::string& envelopeName);

    // What the later stages plug in: the scheduler's preparePerformJob (0 launch,
    // 1 event trigger) and the report builder (returns the number of events and attribute
    // events it packed). The report-response properties come through
    // PulseConfig::setImprintSource.
    using JobHook = std::function<void(int trigger)>;
    using EnvelopeHook = std::function<std::size_t()>;
    static void setPreparePerformJob(JobHook hook);
    static void setMakeEnvelope(EnvelopeHook hook);

    // Empties every container, table and the session id (tests).
    void resetForTesting();

  private:
    PulseInternal();
    void preparePerformJob(int trigger);
    void setEventSessionID(PABaseEvent& record) const;
    void addRecord(std::int16_t type, std::shared_ptr<PABaseEvent> record);
    void moveTmpContainer();
    void eventBegin(std::shared_ptr<PAEvent> event);
    void eventEnd(const PAEvent& event);
    void ekvBegin(std::shared_ptr<PAEkv> record);
    void ekvEnd(const PAEkv& record);
    void pageEnd(const std::string& page);
    void accountChange(std::int16_t type, const platform::Json& object);
    void splitSession();
    void recordPendingCrash();
    std::shared_ptr<PAError> makeError(const std::string& text, const platform::Json& info);
    void settleInterruptedPacking();

    std::string sessionID_;
    std::unique_ptr<platform::OperationQueue> sendLogQueue_;
    std::unique_ptr<platform::OperationQueue> otherQueue_;
    bool cacheInMemory_ = false;   // the cache file's records are in the containers
    bool packingSettled_ = false;  // settleInterruptedPacking() ran in this process
    // The event window whose limit was announced in this process.
    std::optional<double> limitWarnedWindow_;
    PASessionState* session_ = nullptr;
    std::mutex crashMutex_;
    bool crashCaptureInstalled_ = false;
    std::uint64_t crashObserver_ = 0;
};
