/*
 * Runs the records engine on the main thread. workEvent() takes each dispatched event, pairs
 * begins with ends, applies an eight-hour quota and files records into the terminates, events,
 * errors and ekv containers. While the app is in the background, or no session has begun, records
 * wait in tmpContainer instead. The containers go to a JSON cache file at session end and on exit,
 * and come back at session begin; cacheInMemory_ keeps a second load from adding them twice. A
 * "packed" mark in that file ties it to an envelope cut short while packing, and it is settled
 * before the first load. Envelope building and upload jobs are reached only through hooks that
 * callers set.
 */
#include "analytics/engine/PulseInternal.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/crash/PAUncaughtExceptionHandler.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/engine/PulseLocation.h"
#include "analytics/util/PAUtil.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Makes a record of the kind named by a["self.type"]; throws when it is none.
std::shared_ptr<PABaseEvent> recordFromArchive(const Json& a) {
    // Throws when the key is missing or not a string; appendArchived() catches this.
    const std::string kind = a.at("self.type").get<std::string>();
    std::shared_ptr<PABaseEvent> record;
    if (kind == "event") {
        record = std::make_shared<PAEvent>();
    } else if (kind == "ekv" || kind == "gkv") {
        record = std::make_shared<PAEkv>();
    } else if (kind == "error") {
        record = std::make_shared<PAError>();
    } else if (kind == "terminate") {
        record = std::make_shared<PATerminate>();
    } else {
        throw std::invalid_argument("unknown record type " + kind);
    }
    // unarchive() may throw on a missing required key, which drops the whole list.
    record->unarchive(a);
    return record;
}

// The state of a session that has not begun: the engine's view until the session object
// registers itself.
class NoSession final : public PASessionState {
  public:
    bool inBackground() const override { return false; }
    std::int32_t status() const override { return 0; }
    double endSessionTime() override { return 0; }
    void beginSessionTime() override {}
    void endAfterCrash() override {}
};

// The callers copy each hook under the lock and call it outside the lock, so a hook may set hooks
// again without a deadlock.
struct Hooks {
    std::mutex mutex;
    PulseInternal::JobHook job;
    PulseInternal::EnvelopeHook envelope;
};

Hooks& hooks() {
    // Never deleted, so it stays usable during static destruction.
    static Hooks* h = new Hooks();
    return *h;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string openKey(const std::string& id, const std::string& second) {
    // An empty label or key becomes "(null)": "buy" with no label gives "buy(null)".
    return id + (second.empty() ? "(null)" : second);
}

template <class T>
Json archiveList(const std::vector<std::shared_ptr<T>>& list) {
    Json out = Json::array();
    for (const auto& r : list) out.push_back(r->archive());
    return out;
}

// A container's list from the cache; a malformed list is dropped whole.
template <class T>
void appendArchived(const Json& body, const char* key, std::vector<std::shared_ptr<T>>& into) {
    auto it = body.find(key);
    // A key that is missing, not an array, or empty adds nothing.
    if (it == body.end() || !it->is_array() || it->empty()) return;
    std::vector<std::shared_ptr<T>> loaded;
    // All or nothing: records are gathered locally, and a single failure skips the whole key while
    // the other keys still load.
    try {
        for (const Json& a : *it) {
            auto record = std::dynamic_pointer_cast<T>(recordFromArchive(a));
            // Fails when the archive's type does not match the list, such as an "error" record
            // under "event".
            if (!record) throw std::invalid_argument("record of another kind");
            loaded.push_back(std::move(record));
        }
    } catch (const std::exception& e) {
        platform::logf("PLOG: cache entry \"%@\" could not be read (%@); skipped", key, e.what());
        return;
    }
    into.insert(into.end(), loaded.begin(), loaded.end());
}

}  // namespace

PulseInternal& PulseInternal::shared() {
    return PAInstance<PulseInternal>::get([] { return new PulseInternal(); });
}

PulseInternal::PulseInternal()
    : sessionID_(PAEnvironment::sessionId()),
      sendLogQueue_(std::make_unique<platform::OperationQueue>(1)),
      otherQueue_(std::make_unique<platform::OperationQueue>(2)) {}

void PulseInternal::resetForTesting() {
    // Clears memory only: removeCacheData() leaves the cache file in place.
    removeCacheData();
    tmpContainer.clear();
    error_support_info = nullptr;
    wrapperType.clear();
    wrapperVersion.clear();
    pageItems = Json::array();
    pageItemsHash.clear();
    sessionID_ = PAEnvironment::sessionId();
    limitWarnedWindow_.reset();
    // Makes the next loadCache() settle interrupted packing again.
    packingSettled_ = false;
}

void PulseInternal::setPreparePerformJob(JobHook hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().job = std::move(hook);
}

void PulseInternal::setMakeEnvelope(EnvelopeHook hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().envelope = std::move(hook);
}

void PulseInternal::setSessionState(PASessionState* session) {
    // The pointer is not owned; when it is null, sessionState() falls back to NoSession.
    session_ = session;
}

PASessionState& PulseInternal::sessionState() {
    static NoSession none;
    return session_ ? *session_ : none;
}

void PulseInternal::setCrashReportEnabled(bool on) {
    PulseApp::shared().setCrashReportEnabled(on);
    std::lock_guard lock(crashMutex_);
    // The handler is installed once per switch-on; switching off removes only the observer, and
    // switching on again calls install() again.
    if (on && !crashCaptureInstalled_) {
        crashCaptureInstalled_ = true;
        PAUncaughtExceptionHandler::install();
        const Json info = PAUncaughtExceptionHandler::imageInfo();
        // The image info is stored on the main loop, where the engine's fields are used.
        platform::MainLoop::post([info] { setErrorSupportInfo(info); });
        crashObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            "PulseCrashCatch", nullptr,
            [](const platform::Notification& n) { shared().saveCrashInfo(n); });
    } else if (!on && crashCaptureInstalled_) {
        crashCaptureInstalled_ = false;
        platform::NotificationCenter::defaultCenter().removeObserver(crashObserver_);
        crashObserver_ = 0;
    }
}

void PulseInternal::setErrorSupportInfo(const Json& info) {
    // Null info is ignored, so earlier info stays.
    if (info.is_null()) return;
    shared().error_support_info = info;
}

void PulseInternal::preparePerformJob(int trigger) {
    JobHook job;
    {
        std::lock_guard lock(hooks().mutex);
        job = hooks().job;
    }
    // Trigger 0 comes at session begin, 1 after records and at a background session end.
    if (job) job(trigger);
}

void PulseInternal::generateEnvelopeFile() {
    EnvelopeHook envelope;
    {
        std::lock_guard lock(hooks().mutex);
        envelope = hooks().envelope;
    }
    if (!envelope) return;
    const std::size_t packed = envelope();
    // Packed records leave the containers, and would no longer count; adding them to
    // plPeriodEvtCount keeps them in checkEventLimit()'s total.
    if (packed > 0)
        PulseConfig::accumulateCount(static_cast<std::int32_t>(packed), "plPeriodEvtCount");
}

void PulseInternal::workEvent(const PADispatchEvent& event) {
    // Checked again here, since send() checked only at hand-over.
    if (!PulseConfig::analyticsEnabled()) return;  // handed over before analytics was switched off
    const PASessionState& session = sessionState();
    switch (event.eEventType) {
        case DispatchSessionBegin:
            // The order matters: parked records join the containers first, then the file's
            // records. The pending crash comes after the load, so its archiveCacheToFile() writes
            // the loaded records too.
            moveTmpContainer();
            loadCache();
            recordPendingCrash();
            if (!session.inBackground()) preparePerformJob(0);
            PulseApp::debugf("session begin:%@", sessionID_);
            break;
        case DispatchSessionEnd:
            // The object carries the session's seconds; anything else counts as 0.
            stopSession(event.object.is_number() ? event.object.get<double>() : 0);
            if (PulseApp::shared().reportPolicy() == PolicyBackground &&
                PulseApp::shared().backgroundTaskEnabled()) {
                preparePerformJob(1);
            }
            // Writes the containers to the file and empties memory.
            saveAndCleanCache();
            PulseApp::debugf("session end:%@", sessionID_);
            break;
        case DispatchEvent:
        case DispatchError:
        case DispatchEkv:
            // Records refused by the quota are dropped.
            if (!event.record || !checkEventLimit()) return;
            setEventSessionID(*event.record);
            addRecord(event.eEventType, event.record);
            break;
        case DispatchEventBegin:
        case DispatchEkvBegin:
            if (!event.record) return;
            setEventSessionID(*event.record);
            // One case serves both kinds; the dynamic casts pick the pairing table.
            if (auto e = std::dynamic_pointer_cast<PAEvent>(event.record)) eventBegin(e);
            if (auto k = std::dynamic_pointer_cast<PAEkv>(event.record)) ekvBegin(k);
            break;
        case DispatchEventEnd:
        case DispatchEkvEnd:
            if (!event.record) return;
            setEventSessionID(*event.record);
            if (auto e = std::dynamic_pointer_cast<PAEvent>(event.record)) eventEnd(*e);
            if (auto k = std::dynamic_pointer_cast<PAEkv>(event.record)) ekvEnd(*k);
            break;
        case DispatchPageView:
            pageItems.push_back(event.object);
            PulseApp::debugf("pageDuration:%@", event.object);
            break;
        case DispatchPageBegin: {
            const double now = platform::Clock::now();
            // A second begin for the same page replaces the earlier start time.
            pageItemsHash[event.object.get<std::string>()] = now;
            PulseApp::debugf("pageBegin=%@, beginTime:%@", event.object, now);
            break;
        }
        case DispatchPageEnd:
            pageEnd(event.object.is_string() ? event.object.get<std::string>() : std::string());
            break;
        case DispatchSignIn:
        case DispatchSignOff:
            accountChange(event.eEventType, event.object);
            break;
        default:
            PulseApp::debugf("WARNING: unkown event type");
    }
}

void PulseInternal::setEventSessionID(PABaseEvent& record) const {
    // With no session id, the record keeps the one it had.
    if (sessionID_.empty()) {
        PulseApp::debugf("WARNING: session id is empty");
        return;
    }
    record.session_id = sessionID_;
}

void PulseInternal::addRecord(std::int16_t type, std::shared_ptr<PABaseEvent> record) {
    const PASessionState& session = sessionState();
    const bool foreground = !session.inBackground();
    // Taken before the record is moved away below.
    const std::string line = record->description();
    // Only a foreground app whose session has begun (status 1 or 2) files records by type;
    // everything else waits in tmpContainer for moveTmpContainer().
    if (foreground && session.status() != 0) {
        switch (type) {
            case DispatchSessionEnd:
                terminates.push_back(std::static_pointer_cast<PATerminate>(record));
                break;
            case DispatchEvent:
                events.push_back(std::static_pointer_cast<PAEvent>(record));
                break;
            case DispatchError:
                errors.push_back(std::static_pointer_cast<PAError>(record));
                break;
            case DispatchEkv:
                ekv.push_back(std::static_pointer_cast<PAEkv>(record));
                break;
            default:
                tmpContainer.push_back(std::move(record));
        }
    } else {
        tmpContainer.push_back(std::move(record));
    }
    PulseApp::debugf("%@", line);
    // Every foreground record asks for a job.
    if (foreground) preparePerformJob(1);
}

void PulseInternal::moveTmpContainer() {
    for (auto& record : tmpContainer) {
        if (auto e = std::dynamic_pointer_cast<PAEvent>(record)) {
            events.push_back(e);
        } else if (auto k = std::dynamic_pointer_cast<PAEkv>(record)) {
            ekv.push_back(k);
        } else if (auto r = std::dynamic_pointer_cast<PAError>(record)) {
            errors.push_back(r);
        }
    }
    tmpContainer.clear();
}

void PulseInternal::eventBegin(std::shared_ptr<PAEvent> event) {
    PulseApp::debugf(
        "eventBegin eventId=%@, label=%@", event->event_id,
        event->label.empty() ? platform::FormatArg() : platform::FormatArg(event->label));
    auto& list = eventBeginTimes[openKey(event->event_id, event->label)];
    // push_front with front() in the end calls pairs begins of the same key last in, first out:
    // begins at 10 s and 20 s and an end at 25 s give 5000 ms.
    list.push_front(std::move(event));
}

void PulseInternal::eventEnd(const PAEvent& end) {
    if (end.event_id.empty()) return;
    auto it = eventBeginTimes.find(openKey(end.event_id, end.label));
    if (it == eventBeginTimes.end() || it->second.empty()) return;
    std::shared_ptr<PAEvent> begun = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) eventBeginTimes.erase(it);
    // Seconds times 1000, truncated; a duration of two hours or more is dropped, but its begin is
    // used up all the same.
    const auto du = static_cast<std::int64_t>((platform::Clock::now() - begun->ts) * 1000);
    if (du < 7200000 && checkEventLimit()) {
        begun->du = du;
        addRecord(DispatchEvent, begun);
    }
}

void PulseInternal::ekvBegin(std::shared_ptr<PAEkv> record) {
    PulseApp::debugf(
        "ekvBegin ekvEvent.id=%@, ekvEvent.key=%@", record->id,
        record->key.empty() ? platform::FormatArg() : platform::FormatArg(record->key));
    auto& list = ekvBeginTimes[openKey(record->id, record->key)];
    list.push_front(std::move(record));
}

void PulseInternal::ekvEnd(const PAEkv& end) {
    // Unlike events, an attribute end needs a key.
    if (end.id.empty() || end.key.empty()) return;
    auto it = ekvBeginTimes.find(openKey(end.id, end.key));
    if (it == ekvBeginTimes.end() || it->second.empty()) return;
    std::shared_ptr<PAEkv> begun = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) ekvBeginTimes.erase(it);
    const auto du = static_cast<std::int64_t>((platform::Clock::now() - begun->ts) * 1000);
    if (du < 7200000 && checkEventLimit()) {
        // Under 7200000, so it fits in 32 bits.
        begun->du = static_cast<std::int32_t>(du);
        addRecord(DispatchEkv, begun);
    }
}

void PulseInternal::pageEnd(const std::string& page) {
    if (page.empty() || pageItemsHash.empty()) return;
    auto it = pageItemsHash.find(page);
    if (it == pageItemsHash.end()) return;
    // Truncated: 1.9 s records 1, and 0.9 s gives 0, so the page is forgotten without a pair.
    const auto seconds = static_cast<std::int64_t>(platform::Clock::now() - it->second);
    if (seconds >= 1) {
        pageItems.push_back(Json::array({page, seconds}));
        PulseApp::debugf("pageEnd=%@, duration:%d", page, seconds);
    }
    pageItemsHash.erase(it);
}

// Only a running session is split: one that resigning ended has its record already, and
// the next activation begins a new one anyway.
void PulseInternal::splitSession() {
    PASessionState& session = sessionState();
    if (session.status() != 1) return;
    // The session record takes the elapsed time, the envelope packs it, and only then does the
    // clock restart for the new account's session.
    stopSession(session.endSessionTime());
    generateEnvelopeFile();
    session.beginSessionTime();
}

void PulseInternal::accountChange(std::int16_t type, const Json& object) {
    auto& store = PulseConfig::store();
    if (type == DispatchSignIn) {
        if (!object.is_object()) return;
        const std::string provider = object.value("PLProfileProvider", std::string());
        const std::string puid = object.value("PLProfilePUID", std::string());
        // Signing in to the same provider and PUID changes nothing.
        if (provider == store.stringForKey("PLProfileProvider") &&
            puid == store.stringForKey("PLProfilePUID")) {
            return;
        }
        splitSession();
        PulseConfig::setConfigure(provider, "PLProfileProvider");
        PulseConfig::setConfigure(puid, "PLProfilePUID");
    } else {
        // Sign-off acts only when a PUID is stored.
        if (!PulseConfig::configureWithKey("PLProfilePUID")) return;
        splitSession();
        PulseConfig::removeConfigureWithKey("PLProfileProvider");
        PulseConfig::removeConfigureWithKey("PLProfilePUID");
    }
}

bool PulseInternal::hasJob() const {
    return !terminates.empty() || !events.empty() || !errors.empty() || !ekv.empty();
}

bool PulseInternal::checkEventLimit() {
    const double now = platform::Clock::now();
    auto& store = PulseConfig::store();
    // The very first check starts the window and allows the event.
    if (!store.objectForKey("plSeparatedTime")) {
        PulseConfig::setConfigure(now, "plSeparatedTime");
        return true;
    }
    // The window holds across launches: restarting the app does not renew the quota. A
    // window that starts in the future (the clock was set back) is over.
    const double windowStart = store.doubleForKey("plSeparatedTime");
    // 28800 seconds is eight hours: with the window at 1000 and now at 30000, 29000 > 28800, so
    // the count resets.
    if (now - windowStart > 28800 || windowStart > now) {
        PulseConfig::setConfigure(0, "plPeriodEvtCount");
        PulseConfig::setConfigure(now, "plSeparatedTime");
    }
    // In-memory events plus those already packed: 4990 packed and 10 in memory reach 5000, and the
    // event is refused.
    const std::int64_t count = static_cast<std::int64_t>(events.size() + ekv.size()) +
                               store.integerForKey("plPeriodEvtCount");
    if (count >= 5000) {
        // Always written, once per window and process: refused events are otherwise lost
        // without a word.
        const double window = store.doubleForKey("plSeparatedTime");
        if (limitWarnedWindow_ != window) {
            limitWarnedWindow_ = window;
            platform::logf("PLOG: WARNING event max count %d per 8 hours.", 5000);
        }
        return false;
    }
    return true;
}

void PulseInternal::removeCacheData() {
    cacheInMemory_ = false;
    terminates.clear();
    events.clear();
    errors.clear();
    ekv.clear();
    // Open begins are dropped whenever the containers are.
    eventBeginTimes.clear();
    ekvBeginTimes.clear();
}

void PulseInternal::discardEverything() {
    removeCacheData();
    tmpContainer.clear();
    pageItems = Json::array();
    pageItemsHash.clear();
    discardCacheFile();
}

void PulseInternal::removeSessions() {
    terminates.clear();
}

void PulseInternal::removeInstanceMsgs() {
    ekv.clear();
    events.clear();
    errors.clear();
}

void PulseInternal::buildDummySession() {
    auto t = std::make_shared<PATerminate>();
    setEventSessionID(*t);
    t->duration = 60;
    t->ts = platform::Clock::now();
    terminates.push_back(t);
}

void PulseInternal::saveAndCleanCache() {
    // With nothing to save, the file stays as it is, whether it holds records or a packed mark.
    if (!hasJob()) return;
    archiveCacheToFile();
    removeCacheData();
}

void PulseInternal::saveForExit() {
    if (!hasJob() && tmpContainer.empty()) return;  // the cache file holds everything
    // loadCache() returns at once when the file's records are already in memory.
    loadCache();  // so that the file written holds its own records too
    moveTmpContainer();
    saveAndCleanCache();
}

void PulseInternal::stopSession(double seconds) {
    auto t = std::make_shared<PATerminate>();
    t->duration = seconds;
    setEventSessionID(*t);
    const PulseLocation::Fix fix = PulseLocation::sharedInstance().fix();
    // A fix needs non-zero latitude and longitude; take() then uses it up, so it goes into only
    // one record.
    if (fix.latitude != 0 && fix.longitude != 0) {
        t->latitude = fix.latitude;
        t->longitude = fix.longitude;
        // Seconds become milliseconds.
        t->gps_time = static_cast<std::int64_t>(fix.gps_time * 1000);
        PulseLocation::sharedInstance().take();
    }
    if (!pageItems.empty()) {
        for (auto& pair : pageItems) t->pageViews.push_back(pair);
        // The pairs move into this record, and the list starts over.
        pageItems = Json::array();
    }
    const std::string line = t->description();
    terminates.push_back(std::move(t));
    PulseApp::debugf("%@", line);
}

std::shared_ptr<PAError> PulseInternal::makeError(const std::string& text, const Json& info) {
    auto value = [&](const char* key) -> platform::FormatArg {
        auto it = info.find(key);
        // A missing or null field prints empty; strings print bare, and other values print as
        // JSON.
        if (it == info.end() || it->is_null()) return {};
        return it->is_string() ? platform::FormatArg(it->get<std::string>())
                               : platform::FormatArg(*it);
    };
    auto record = std::make_shared<PAError>();
    setEventSessionID(*record);
    record->context = platform::format(
        "%@\n\ndSYM UUID: %@\nCPU Type: %@\nSlide Address: %@\nBinary Image: %@\nBase Address: "
        "%@\n",
        PAUtil::validUTF8(text), value("binary_uuid"), value("cpu_arch"), value("slide_address"),
        value("image_name"), value("image_base_address"));
    return record;
}

void PulseInternal::error(const std::optional<std::string>& text) {
    // Without text, or with analytics off, the session does not end either.
    if (!text || !PulseConfig::analyticsEnabled()) return;
    if (PulseApp::shared().crashReportEnabled()) {
        // Without image info, no record is made and the session does not end.
        if (!error_support_info.is_object() || error_support_info.empty()) {
            PulseApp::debugf("Read binary image info failed!");
            return;
        }
        auto record = makeError(*text, error_support_info);
        errors.push_back(record);
        PulseApp::debugf("%@", record->description());
    }
    // Ends the session whether crash reporting is on or not.
    sessionState().endAfterCrash();
}

void PulseInternal::saveCrashInfo(const platform::Notification& notification) {
    // The stored version is what loadCache() compares before it reads errors back.
    PulseConfig::setConfigure(PAEnvironment::appVersionString(), "PLAppVersion");
    std::string reason;
    // Only a string object gives a reason; otherwise the reason stays empty.
    if (const auto* s = std::any_cast<std::string>(&notification.object)) reason = *s;
    Json stack = notification.userInfo.is_object()
                     ? notification.userInfo.value("callStackSymbols", Json::array())
                     : Json::array();
    std::string lines = "(";
    if (stack.is_array()) {
        for (const auto& line : stack)
            lines += "\n\t" + (line.is_string() ? line.get<std::string>() : line.dump());
    }
    lines += "\n)";
    error(platform::format("%@\n%@\n(%@", reason, platform::FormatArg(), lines));
}

// A crash of an earlier run, written by the crash handler: recorded as this run's error,
// with the version it crashed in, once the cache of that run is back in the containers.
void PulseInternal::recordPendingCrash() {
    auto crash = PAUncaughtExceptionHandler::takePendingCrash();
    if (!crash) return;
    // The case-insensitive match keeps only crashes of the running version.
    if (lower(crash->appVersion) != lower(PAEnvironment::appVersionString())) {
        PulseApp::debugf("crash of version %@ dropped after an update", crash->appVersion);
        PAUncaughtExceptionHandler::discardPendingCrash();
        return;
    }
    PulseConfig::setConfigure(crash->appVersion, "PLAppVersion");
    if (!crash->imageInfo.is_object() || crash->imageInfo.empty()) {
        PulseApp::debugf("Read binary image info failed!");
    } else {
        auto record = makeError(crash->errorText(), crash->imageInfo);
        record->ts = crash->time;
        errors.push_back(record);
        PulseApp::debugf("%@", record->description());
        // Written at once, so the crash survives another crash before the session ends.
        archiveCacheToFile();
    }
    // Discarded on every path; without image info, the crash is not recorded.
    PAUncaughtExceptionHandler::discardPendingCrash();
}

fs::path PulseInternal::cacheFilePath() const {
    // A hidden file in the caches folder, named after the bundle identifier.
    return platform::AppFolders::cachesPath() /
           platform::format(".%@_pulseCache.plist",
                            platform::AppFolders::bundleIdentifierAsFileName());
}

void PulseInternal::archiveCacheToFile() {
    const fs::path file = cacheFilePath();
    std::error_code ec;
    // With nothing in memory, the file is removed rather than written empty.
    if (!hasJob()) {
        fs::remove(file, ec);
        cacheInMemory_ = false;
        return;
    }
    Json body = Json::object();
    if (!terminates.empty()) body["terminate"] = archiveList(terminates);
    if (!events.empty()) body["event"] = archiveList(events);
    if (!errors.empty()) body["error"] = archiveList(errors);
    if (!ekv.empty()) body["ekv"] = archiveList(ekv);
    const std::string text =
        Json{{"body", body}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The file now holds exactly what is in memory: a later load must not add it again.
    if (platform::writeFileAtomically(file, text)) cacheInMemory_ = true;
}

void PulseInternal::discardCacheFile() {
    cacheInMemory_ = false;
    std::error_code ec;
    fs::remove(cacheFilePath(), ec);
}

bool PulseInternal::markCachePacked(const std::string& envelopeName) {
    // Replaces the whole cache with the mark; false when the write fails, and then the old file
    // stays.
    const std::string text = Json{{"packed", envelopeName}}.dump();
    if (!platform::writeFileAtomically(cacheFilePath(), text)) return false;
    cacheInMemory_ = false;  // the file holds none of them any more
    return true;
}

// A cache file marked "packed" belongs to a process killed while packing, after the
// envelope took its records: that envelope takes its name now (if it has not yet), and
// the mark goes, so the records are neither read in again nor lost. Envelopes that never
// took records, and temporary files of cut writes, are removed.
void PulseInternal::settleInterruptedPacking() {
    // Set first, so the settling runs once per process even when it stops early.
    packingSettled_ = true;
    const fs::path file = cacheFilePath();
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        in.close();
        // Parsing without exceptions: bad text gives a discarded value, which is not an object.
        const Json cache = Json::parse(ss.str(), nullptr, false);
        const auto packed = cache.is_object() ? cache.find("packed") : cache.end();
        if (cache.is_object() && packed != cache.end() && packed->is_string()) {
            // If the rename fails, both the mark and the leftovers stay for the next start.
            if (!PAEnvelopeFiles::finishPacking(packed->get<std::string>())) return;
            std::error_code ec;
            // Without the mark, loadCache() finds no file and loads nothing.
            fs::remove(file, ec);
        }
    }
    PAEnvelopeFiles::removeLeftovers();
}

void PulseInternal::loadCache() {
    if (!packingSettled_) settleInterruptedPacking();
    if (cacheInMemory_) return;  // a second activation: the file's records are here already
    const fs::path file = cacheFilePath();
    std::error_code ec;
    // Temporary files of writes that a killed process never finished.
    const std::string stale = file.filename().string() + ".tmp-";
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(stale, 0) == 0) fs::remove(entry.path(), ec);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    in.close();
    Json cache = Json::parse(ss.str(), nullptr, false);
    // The unreadable file is set aside, so it is not read again and the next write starts afresh.
    if (!cache.is_object()) {
        fs::rename(file, file.string() + ".damaged", ec);
        platform::logf("PLOG: the cache file %@ could not be read; set aside", file.string());
        return;
    }
    auto it = cache.find("body");
    // A file that holds only a packed mark has no body, so nothing loads and cacheInMemory_ stays
    // false.
    if (it == cache.end() || !it->is_object() || it->empty()) return;
    const Json& body = *it;
    // Set before the lists load, so even lists that fail count as loaded.
    cacheInMemory_ = true;
    appendArchived(body, "terminate", terminates);
    appendArchived(body, "event", events);
    appendArchived(body, "ekv", ekv);
    const auto stored = PulseConfig::configureWithKey("PLAppVersion");
    // Without a stored version, every error in memory is dropped; with a different version, the
    // file's errors are left out.
    if (!stored || !stored->is_string()) {
        errors.clear();
    } else if (lower(stored->get<std::string>()) == lower(PAEnvironment::appVersionString())) {
        const std::size_t before = errors.size();
        appendArchived(body, "error", errors);
        // Logs the first error read back.
        if (errors.size() > before) PulseApp::debugf("%@", errors[before]->description());
    }
}
