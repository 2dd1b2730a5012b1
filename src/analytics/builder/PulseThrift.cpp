/*
 * Turns the engine's recorded sessions, events, errors and key-value events into one serialised
 * log entry, and handles the collection service's replies. Public calls take mutex_ and first run
 * ensureBuilt(), which fills the device, app, locale, activation and identifier-tracking parts
 * once per process. toData() then refreshes the per-build parts of entry_ according to the
 * throttle level from the scheduler hooks and writes it with the binary protocol; entityData()
 * deflates the result. Replies go through verifyResponseData() into updateImprint(), which merges
 * the imprint stored under "plImprint", tells the registered sink of a new throttle level and may
 * assign an experiment group from the signature.
 */
#include "analytics/builder/PulseThrift.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PASignature.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTActivateMsg.h"
#include "analytics/report/PTActiveUser.h"
#include "analytics/report/PTAppInfo.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTClientStats.h"
#include "analytics/report/PTControlPolicy.h"
#include "analytics/report/PTDeviceInfo.h"
#include "analytics/report/PTException.h"
#include "analytics/report/PTIdTracking.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTMiscInfo.h"
#include "analytics/report/PTResponse.h"
#include "analytics/util/PADeflated.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

using platform::Json;

namespace {

// The scheduler's callbacks, kept apart from any builder instance so that they can be set before
// the shared instance exists; the mutex guards both members.
struct SchedulerHooks {
    std::mutex mutex;
    PulseThrift::SchedulerSource source;
    PulseThrift::DefconSink sink;
};

SchedulerHooks& schedulerHooks() {
    // Allocated once and never deleted, so the hooks stay usable even while other static objects
    // are being destroyed at exit.
    static SchedulerHooks* h = new SchedulerHooks();
    return *h;
}

void setDefcon(std::int32_t level) {
    // The sink is copied under the lock and called outside it, so a sink that calls setScheduler()
    // again does not deadlock on the non-recursive mutex.
    PulseThrift::DefconSink sink;
    {
        std::lock_guard lock(schedulerHooks().mutex);
        sink = schedulerHooks().sink;
    }
    if (sink) sink(level);
}

void logException(const PTException& e) {
    platform::logf("Exception occurred: %@, %@", e.description(),
                   e.userInfo() ? platform::FormatArg(*e.userInfo()) : platform::FormatArg());
}

// Writes a record into a fresh buffer; a failure is logged and what was written is kept.
template <class Record>
platform::Bytes write(const Record& record) {
    // A fresh buffer per call, so bytes from an earlier record never precede this one; on a
    // PTException the caller still gets whatever was written before the throw.
    auto buffer = std::make_shared<PTMemoryBuffer>();
    PTBinaryProtocol protocol(buffer);
    try {
        record.write(protocol);
    } catch (const PTException& e) {
        logException(e);
    }
    return buffer->getBuffer();
}

// Reads a record; a failure is logged and the partly read record returned.
template <class Record>
Record read(std::span<const std::uint8_t> bytes) {
    // A default-constructed record is returned when reading fails at once, so callers must check
    // each field's IsSet flag instead of trusting that the read completed.
    Record record;
    try {
        auto buffer = std::make_shared<PTMemoryBuffer>(bytes);
        PTBinaryProtocol protocol(buffer);
        record.read(protocol);
    } catch (const PTException& e) {
        logException(e);
    }
    return record;
}

std::int64_t ms(double seconds) {
    // Truncates toward zero, for example 1.2345 s gives 1234 ms.
    return static_cast<std::int64_t>(seconds * 1000);
}

std::int64_t integerOf(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Every separator yields a field, so "a,,b" gives three fields with an empty middle one, and
    // "" gives one empty field; when find returns npos, substr takes the rest of the text.
    while (true) {
        const std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// A comma-separated list; an empty text is an empty list.
std::vector<std::string> list(const std::string& text) {
    // Avoids split()'s single empty field, so that callers can test empty() to reject a missing
    // list.
    return text.empty() ? std::vector<std::string>{} : split(text, ',');
}

std::optional<std::int32_t> storedInt32(const char* key) {
    const auto v = PulseConfig::configureWithKey(key);
    // A value of any other JSON type, or no value at all, leaves the statistic unset instead of
    // sending 0.
    if (!v || !(v->is_number() || v->is_string())) return std::nullopt;
    return static_cast<std::int32_t>(PulseConfig::store().integerForKey(key));
}

}  // namespace

void PulseThrift::setScheduler(SchedulerSource source, DefconSink sink) {
    std::lock_guard lock(schedulerHooks().mutex);
    schedulerHooks().source = std::move(source);
    schedulerHooks().sink = std::move(sink);
}

PulseThrift::SchedulerState PulseThrift::scheduler() {
    SchedulerSource source;
    {
        std::lock_guard lock(schedulerHooks().mutex);
        source = schedulerHooks().source;
    }
    // A registered source fully replaces the stored level; the fallback never reports latency.
    if (source) return source();
    SchedulerState state;
    if (PulseConfig::configureWithKey("plDefcon"))
        state.defcon = static_cast<std::int32_t>(PulseConfig::store().integerForKey("plDefcon"));
    return state;
}

PulseThrift& PulseThrift::sharedInstance() {
    return PAInstance<PulseThrift>::get([] { return new PulseThrift(); });
}

PulseThrift::PulseThrift() = default;

void PulseThrift::resetForTesting() {
    std::lock_guard lock(mutex_);
    built_ = false;
}

// The parts made once per process, on first use rather than at creation, so that merely
// naming the builder neither reads the device nor writes settings.
void PulseThrift::ensureBuilt() {
    // Callers hold mutex_. built_ is set before the builds run, so any later call, including a
    // re-entrant one, finds the parts already made, and resetForTesting() only clears the flag.
    if (built_) return;
    built_ = true;
    entry_ = PTUALogEntry();
    sessions_.clear();
    instantMsgs_.clear();
    buildStaticParts();
    buildActivateMsg();
    buildIdTracking();
}

PTUALogEntry PulseThrift::logEntry() {
    std::lock_guard lock(mutex_);
    ensureBuilt();
    return entry_;
}

void PulseThrift::buildStaticParts() {
    PTDeviceInfo device;
    device.setDevice_id(PAEnvironment::sharedUDIDString());
    device.setMac_address(PAEnvironment::deviceMacAddressString());
    device.setModel(PAEnvironment::deviceModelString());
    device.setOs(PAEnvironment::osString());
    device.setOs_version(PAEnvironment::osVersionString());
    device.setIs_jailbroken(PAEnvironment::isDeviceJailBreak());
    // PTResolution takes height first, then width.
    device.setResolution(
        PTResolution(PAEnvironment::resolutionHeight(), PAEnvironment::resolutionWidth()));

    PulseApp& settings = PulseApp::shared();
    const PulseInternal& engine = PulseInternal::shared();
    PTAppInfo app;
    app.setKey(settings.appid());
    app.setVersion(settings.appVersion());
    app.setPackage_name(PAEnvironment::appPackageNameString());
    app.setSdk_type(1);
    app.setSdk_version(PAEnvironment::sdkVersionString());
    app.setChannel(settings.channel());
    if (!engine.wrapperType.empty()) app.setWrapper_type(engine.wrapperType);
    if (!engine.wrapperVersion.empty()) app.setWrapper_version(engine.wrapperVersion);

    PTMiscInfo misc;
    misc.setTime_zone(static_cast<std::int32_t>(PAEnvironment::timezone()));
    misc.setLanguage(PAEnvironment::languageString());
    misc.setCountry(PAEnvironment::countryString());
    misc.setCarrier(PAEnvironment::carrierString());
    misc.setDisplay_name(PAEnvironment::appDisplayNameString());
    const std::string access = PAEnvironment::accessString();
    // Maps the access string to 2 for WiFi, 1 for a cellular network and 0 for anything else,
    // including an empty string.
    misc.setAccess_type(access == "WiFi" ? 2 : access == "CellNetwork" ? 1 : 0);

    entry_.setDevice_info(device);
    entry_.setApp_info(app);
    entry_.setMisc_info(misc);
}

void PulseThrift::buildActivateMsg() {
    // Once a timestamp is stored under "plActivateMsg", no later process sends the activation
    // message again.
    if (PulseConfig::configureWithKey("plActivateMsg")) return;
    PTActivateMsg message;
    message.setTs(ms(platform::Clock::now()));
    entry_.setActivate_msg(message);
}

void PulseThrift::setActivateMsgFlag() {
    std::lock_guard lock(mutex_);
    ensureBuilt();
    // Runs only while the message is still in the entry, so a second call stores nothing. It keeps
    // an already stored timestamp and takes the message out of entry_, so later reports from this
    // process leave it out.
    if (!entry_.activate_msgIsSet() || !entry_.activate_msg()) return;
    if (!PulseConfig::configureWithKey("plActivateMsg"))
        PulseConfig::setConfigure(entry_.activate_msg()->ts(), "plActivateMsg");
    entry_.unsetActivate_msg();
}

void PulseThrift::buildIdTracking() {
    PTIdTracking tracking;
    if (const auto stored = PulseConfig::dataWithKey("plIDTracking")) {
        // The stored tracking state supplies the snapshots to compare against; journals from an
        // earlier process are discarded on the next line.
        tracking = read<PTIdTracking>(*stored);
    }
    tracking.setJournals(std::vector<PTIdJournal>{});
    if (!tracking.snapshotsIsSet() || !tracking.snapshots())
        tracking.setSnapshots(std::map<std::string, PTIdSnapshot>{});
    auto snapshots = *tracking.snapshots();
    std::vector<PTIdJournal> journals;
    const std::int64_t now = ms(platform::Clock::now());
    for (const char* domain : {"mc", "idfv", "oid"}) {
        const std::string counterKey = platform::format("pl%@VersionNum", domain);
        // A per-domain count of identifier changes; an absent or 0 value counts as 1, and a domain
        // whose count passes 19 is no longer tracked or journaled.
        std::int64_t counter = PulseConfig::store().integerForKey(counterKey);
        if (counter == 0) counter = 1;
        if (counter > 19) continue;
        std::string value;
        if (std::string_view(domain) == "mc") {
            value = PAEnvironment::deviceMacAddressString();
        } else if (std::string_view(domain) == "idfv") {
            value = PAEnvironment::idfv();
            if (value == "00000000-0000-0000-0000-000000000000") value.clear();
        } else {
            value = PAEnvironment::sharedUDIDString();
        }
        if (value.empty()) continue;
        PTIdJournal journal;
        journal.setDomain(domain);
        journal.setNew_id(value);
        journal.setTs(now);
        auto it = snapshots.find(domain);
        if (it != snapshots.end()) {
            PTIdSnapshot& snapshot = it->second;
            // An unchanged identifier gives no journal entry. A changed one records the old value,
            // raises the snapshot's version and stores counter+1, so the count only grows when the
            // identifier actually changes.
            if (snapshot.identity() == value) continue;
            journal.setOld_id(snapshot.identity().value_or(""));
            snapshot.setIdentity(value);
            snapshot.setVersion(snapshot.version() + 1);
            snapshot.setTs(now);
            PulseConfig::setConfigure(counter + 1, counterKey);
        } else {
            // A domain seen for the first time starts at version = counter, normally 1, and keeps
            // its journal entry without an old_id.
            snapshots.emplace(domain, PTIdSnapshot(value, now, static_cast<std::int32_t>(counter)));
        }
        journals.push_back(std::move(journal));
    }
    tracking.setSnapshots(std::move(snapshots));
    tracking.setJournals(std::move(journals));
    // The checksum field holds this fixed text, not a digest of the tracking state.
    tracking.setChecksum("checksum");
    entry_.setId_tracking(tracking);
}

void PulseThrift::saveIdTracking() {
    std::lock_guard lock(mutex_);
    ensureBuilt();
    // Nothing is saved until at least one snapshot exists.
    if (!entry_.id_trackingIsSet() || !entry_.id_tracking()) return;
    PTIdTracking tracking = *entry_.id_tracking();
    if (!tracking.snapshots() || tracking.snapshots()->empty()) return;
    // Clearing the journals both in entry_ and in the stored copy keeps later reports from this
    // process, and the next process's start, from resending changes the service has already
    // accepted.
    tracking.setJournals(std::vector<PTIdJournal>{});
    entry_.setId_tracking(tracking);
    PulseConfig::setData(write(tracking), "plIDTracking");
}

void PulseThrift::buildSessions() {
    sessions_.clear();
    // Reads the engine's terminates after toData()'s switch has run, so the sessions reflect
    // whatever that throttle level left.
    for (const auto& record : PulseInternal::shared().terminates) {
        PTSession session;
        session.setId(record->session_id);
        session.setEnd_time(ms(record->ts));
        // Start time is derived: with ts 1000.0 and duration 30.5 the session runs from 969500 ms
        // to 1000000 ms with duration 30500 ms.
        session.setStart_time(ms(record->ts - record->duration));
        session.setDuration(ms(record->duration));
        std::vector<PTPage> pages;
        if (record->pageViews.is_array()) {
            for (const Json& view : record->pageViews) {
                // A page view must be a [name, seconds] array; any other shape is skipped rather
                // than failing the whole session.
                if (!view.is_array() || view.size() < 2 || !view[0].is_string() ||
                    !view[1].is_number())
                    continue;
                pages.emplace_back(view[0].get<std::string>(), view[1].get<std::int64_t>() * 1000);
            }
        }
        session.setPages(std::move(pages));
        if (record->hasLocation()) {
            session.setLocations(std::vector<PTLocation>{
                PTLocation(record->latitude, record->longitude, record->gps_time)});
        }
        sessions_.push_back(std::move(session));
    }
    entry_.setSessions(sessions_);
}

void PulseThrift::buildInstantMessages() {
    instantMsgs_.clear();
    // Events are gathered beside the messages and set once at the end: appending to a
    // record's list one by one would copy it each time.
    std::vector<std::vector<PTEvent>> events;
    // events stays index-aligned with instantMsgs_: each message pushed, by this lambda or by the
    // error loop, gets exactly one slot. Lookup is a linear search by session id that returns the
    // first message with that id.
    auto messageFor = [&](const std::string& id) -> std::vector<PTEvent>& {
        for (std::size_t i = 0; i < instantMsgs_.size(); ++i) {
            if (instantMsgs_[i].id() == id) return events[i];
        }
        PTInstantMsg m;
        m.setId(id);
        instantMsgs_.push_back(std::move(m));
        events.emplace_back();
        return events.back();
    };
    const PulseInternal& engine = PulseInternal::shared();
    for (const auto& record : engine.events) {
        PTEvent event;
        event.setName(record->event_id);
        PTPropertyValue label;
        label.setString_value(record->label);
        // A plain event carries its label as a single property named after the event itself.
        event.setProperties(std::map<std::string, PTPropertyValue>{{record->event_id, label}});
        event.setDuration(record->du);
        event.setAcc(static_cast<std::int32_t>(record->acc));
        event.setTs(ms(record->ts));
        messageFor(record->session_id).push_back(std::move(event));
    }
    for (const auto& record : engine.errors) {
        // Each error gets its own message, even when its session already has one; because these
        // are appended after the plain events, key-value events with the same session id may still
        // attach to an earlier event message.
        PTInstantMsg message;
        message.setId(record->session_id);
        PTError error;
        error.setTs(ms(record->ts));
        error.setContext(record->context);
        message.setErrors(std::vector<PTError>{error});
        instantMsgs_.push_back(std::move(message));
        events.emplace_back();
    }
    for (const auto& record : engine.ekv) {
        // Only records of type "ekv" become events; the rest of the container is ignored here.
        if (record->type != "ekv") continue;
        PTEvent event;
        event.setName(record->id);
        std::map<std::string, PTPropertyValue> properties;
        if (record->values.is_object()) {
            for (const auto& [key, value] : record->values.items()) {
                PTPropertyValue property;
                if (value.is_string()) {
                    property.setString_value(value.get<std::string>());
                } else if (value.is_number()) {
                    // Floating values are truncated, so 2.9 becomes 2; booleans become 1 or 0, and
                    // strings keep their text. Nulls, arrays and objects are sent as 0.
                    property.setLong_value(value.is_number_float()
                                               ? static_cast<std::int64_t>(value.get<double>())
                                               : value.get<std::int64_t>());
                } else if (value.is_boolean()) {
                    property.setLong_value(value.get<bool>() ? 1 : 0);
                } else {
                    property.setLong_value(0);
                }
                properties[key] = property;
            }
        }
        event.setProperties(std::move(properties));
        event.setDuration(record->du);
        event.setTs(ms(record->ts));
        messageFor(record->session_id).push_back(std::move(event));
    }
    for (std::size_t i = 0; i < instantMsgs_.size(); ++i) {
        // An error-only message gets no events field at all, while a message with neither events
        // nor errors still gets an empty events list.
        if (!events[i].empty() || !instantMsgs_[i].errorsIsSet())
            instantMsgs_[i].setEvents(std::move(events[i]));
    }
    entry_.setInstant_msgs(instantMsgs_);
}

std::optional<platform::Bytes> PulseThrift::toData() {
    std::lock_guard lock(mutex_);
    ensureBuilt();
    auto& store = PulseConfig::store();
    PTClientStats stats;
    if (auto v = storedInt32("plSuccessfulRequests")) stats.setSuccessful_requests(*v);
    if (auto v = storedInt32("plFailedRequests")) stats.setFailed_requests(*v);
    if (auto v = storedInt32("plLastRequestSpentMS")) stats.setLast_request_spent_ms(*v);
    entry_.setClient_stats(stats);

    // The key may have arrived after the builder was made.
    if (entry_.app_info() && entry_.app_info()->key().value_or("").empty()) {
        PTAppInfo app = *entry_.app_info();
        app.setKey(PulseApp::shared().appid());
        entry_.setApp_info(app);
    }
    PulseInternal& engine = PulseInternal::shared();
    const SchedulerState job = scheduler();
    auto dropInstantMessages = [&] {
        engine.removeInstanceMsgs();
        instantMsgs_.clear();
        entry_.unsetInstant_msgs();
    };
    // Level 0 sends everything. Levels 2 and 3 also remove the engine's sessions, and level 2 then
    // calls buildDummySession(). Level 1 and any unexpected level only drop the instant messages,
    // which are also removed from the engine.
    switch (job.defcon) {
        case 0:
            buildInstantMessages();
            break;
        case 2:
            dropInstantMessages();
            engine.removeSessions();
            engine.buildDummySession();
            break;
        case 3:
            dropInstantMessages();
            engine.removeSessions();
            break;
        default:
            dropInstantMessages();
    }
    buildSessions();

    if (const auto imprint = storedImprint()) entry_.setImprint(*imprint);

    // A control policy is sent only at level 0 when the scheduler reports latency. Example: now
    // 1000.0 and lastPostInterval 990.5 give latent(latency, 9500); a missing, zero or future last
    // post gives 0.
    if (job.defcon == 0 && (job.disguisedLatency || job.latency >= 1)) {
        const double lastPost = store.doubleForKey("lastPostInterval");
        const std::int64_t since =
            lastPost > 0 ? ms(platform::Clock::now() - lastPost) : std::int64_t{0};
        PTControlPolicy policy;
        policy.setLatent(PTLatent(job.latency, since > 0 ? since : 0));
        entry_.setControl_policy(policy);
    } else {
        entry_.unsetControl_policy();
    }

    const auto groups = PulseConfig::configureWithKey("plExperimentGroupInfo");
    // In integrated test mode the experiment groups are never reported; only numeric values are
    // copied, so other entries are skipped silently.
    if (groups && groups->is_object() && !groups->empty() && !PulseApp::isIntegratedTestModel()) {
        std::map<std::string, std::int32_t> info;
        for (const auto& [key, value] : groups->items()) {
            if (value.is_number()) info[key] = value.get<std::int32_t>();
        }
        entry_.setGroup_info(std::move(info));
    } else {
        entry_.unsetGroup_info();
    }

    if (PulseConfig::configureWithKey("PLProfilePUID")) {
        entry_.setActive_user(PTActiveUser(store.stringForKey("PLProfileProvider"),
                                           store.stringForKey("PLProfilePUID")));
    } else {
        entry_.unsetActive_user();
    }

    platform::Bytes bytes = write(entry_);
    // entryLength_ changes only when an entry is returned, so it keeps the size of the last
    // successful build.
    if (bytes.size() < PAEnvelopeCodec::kMaxEntryBytes) {
        entryLength_ = static_cast<std::int32_t>(bytes.size());
        return bytes;
    }
    PulseApp::debugf("report of %zu bytes is too large; recorded data dropped", bytes.size());
    // An oversized report would fail again at every later build, so the engine's recorded data is
    // dropped instead of kept for retry.
    engine.removeCacheData();
    return std::nullopt;
}

std::optional<platform::Bytes> PulseThrift::entityData() {
    auto data = toData();
    if (!data) return std::nullopt;
    auto compressed = PADeflated::deflatedData(*data);
    // A deflate failure is handled like an oversized result: the engine's records are dropped too,
    // because toData() gave no sign that they were unusable.
    if (!compressed || compressed->size() >= PAEnvelopeCodec::kMaxEntityBytes) {
        PulseApp::debugf("compressed report too large; recorded data dropped");
        PulseInternal::shared().removeCacheData();
        return std::nullopt;
    }
    return compressed;
}

PTUALogEntry PulseThrift::fromData(std::span<const std::uint8_t> bytes) {
    return read<PTUALogEntry>(bytes);
}

bool PulseThrift::verifyResponseData(std::span<const std::uint8_t> bytes) {
    const PTResponse response = read<PTResponse>(bytes);
    // The answer counts as accepted whatever happens to its imprint; an imprint whose checksum
    // does not match is ignored without affecting the result.
    const bool accepted = response.resp_codeIsSet() && response.resp_code() == 1;
    if (accepted && response.imprintIsSet() && response.imprint() &&
        validateImprintChecksum(response.imprint())) {
        updateImprint(*response.imprint());
    }
    return accepted;
}

std::optional<PTImprint> PulseThrift::storedImprint() {
    const auto bytes = PulseConfig::dataWithKey("plImprint");
    if (!bytes) return std::nullopt;
    PTImprint imprint = read<PTImprint>(*bytes);
    // A stored imprint whose checksum does not match is left out of reports as if none were
    // stored.
    if (!validateImprintChecksum(imprint)) return std::nullopt;
    return imprint;
}

std::optional<Json> PulseThrift::imprintPropertyValueWithKey(const std::string& key) {
    const auto bytes = PulseConfig::dataWithKey("plImprint");
    if (!bytes) return std::nullopt;
    // Unlike storedImprint(), this lookup does not check the imprint's checksum.
    const PTImprint imprint = read<PTImprint>(*bytes);
    if (!imprint.property()) return std::nullopt;
    const auto it = imprint.property()->find(key);
    if (it == imprint.property()->end() || !it->second.valueIsSet() || !it->second.value())
        return std::nullopt;
    return Json(*it->second.value());
}

std::string PulseThrift::generateImprintChecksum(const PTImprint& imprint) {
    return PAEnvelopeCodec::imprintChecksum(imprint);
}

bool PulseThrift::validateImprintChecksum(const std::optional<PTImprint>& imprint) {
    // An imprint without a property map never validates, even when its checksum field is set.
    if (!imprint || !imprint->propertyIsSet() || !imprint->property()) return false;
    return imprint->checksumIsSet() && imprint->checksum() &&
           *imprint->checksum() == generateImprintChecksum(*imprint);
}

void PulseThrift::updateImprint(const PTImprint& received) {
    PTImprint stored;
    if (const auto bytes = PulseConfig::dataWithKey("plImprint")) stored = read<PTImprint>(*bytes);
    auto properties = stored.property().value_or(std::map<std::string, PTImprintValue>{});
    const auto incoming = received.property().value_or(std::map<std::string, PTImprintValue>{});

    if (const auto it = incoming.find("defcon"); it != incoming.end()) {
        if (it->second.valueIsSet() && it->second.value()) {
            const std::string& text = *it->second.value();
            // The text is read through int32 into uint32 so negative values become large and fall
            // into the reset branch: "-1" and "5" both store "0" and pass 0 to the sink. Text that
            // does not parse reads as 0 but is stored as given.
            const auto level =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(integerOf(text)));
            if (level > 3) {
                PulseConfig::setConfigure("0", "plDefcon");
                setDefcon(0);
            } else {
                PulseConfig::setConfigure(text, "plDefcon");
                setDefcon(static_cast<std::int32_t>(level));
            }
        } else {
            // A defcon key sent without a value clears the stored level; a reply without the key
            // leaves the level alone.
            PulseConfig::removeConfigureWithKey("plDefcon");
            setDefcon(0);
        }
    }
    // Merge rule: keys with a value overwrite, keys sent without a value are removed, and keys
    // absent from the reply stay. Stored {a:1,b:2} merged with {b:unset,c:3} gives {a:1,c:3}.
    for (const auto& [key, value] : incoming) {
        if (value.valueIsSet() && value.value())
            properties[key] = value;
        else
            properties.erase(key);
    }
    stored.setProperty(std::move(properties));
    stored.setVersion(received.version());
    // The checksum is recomputed over the merged map, so the stored imprint passes
    // validateImprintChecksum() even though the received checksum covered only the reply's own
    // properties.
    stored.setChecksum(generateImprintChecksum(stored));
    PulseConfig::setData(write(stored), "plImprint");

    const bool testMode = PulseApp::isIntegratedTestModel();
    const auto clientTest = incoming.find("client_test");
    if (!testMode && clientTest != incoming.end()) {
        if (clientTest->second.valueIsSet() && clientTest->second.value()) {
            configureExperimentWithString(*clientTest->second.value());
        } else {
            PulseConfig::removeConfigureWithKey("plExperimentGroupInfo");
            PulseConfig::removeConfigureWithKey("plExperimentRPT");
        }
    }
    // The send interval is reset to its minimum whenever the reply carries report_interval, or,
    // outside integrated test mode, client_test or test_report_interval.
    if ((!testMode && (clientTest != incoming.end() || incoming.count("test_report_interval"))) ||
        incoming.count("report_interval")) {
        PulseApp::shared().setLogSendInterval(PulseApp::minReportInterval());
    }
}

double PulseThrift::calcProbWithSigIndex(std::size_t index) {
    const auto signature = PASignature::current();
    // Five bytes give ten hex digits, of which only the first five (20 bits) are used. Example:
    // digits "80000…" give 0x80000 / 2^20 = 0.5; the result always lies in [0, 1).
    if (!signature || index + 5 > signature->size()) return 0;
    const std::string digits =
        PAEnvelopeCodec::hex(std::span<const std::uint8_t>(signature->data() + index, 5));
    return static_cast<double>(std::strtoul(digits.substr(0, 5).c_str(), nullptr, 16)) /
           static_cast<double>(1 << 20);
}

void PulseThrift::configureExperimentWithString(const std::string& text) {
    if (text.empty()) return;
    const auto fields = split(text, '|');
    // Expected six '|'-separated fields: method, group list, sampling key, threshold, test key and
    // value list; both lists must be non-empty.
    if (fields.size() != 6 || list(fields[1]).empty() || list(fields[5]).empty()) {
        PulseApp::debugf("ERROR: experiment params invalid.");
        return;
    }
    const auto groups = list(fields[1]);
    const auto values = list(fields[5]);
    std::optional<std::size_t> group;
    if (fields[0] == "SIG7" && groups.size() == values.size()) {
        const double p = calcProbWithSigIndex(6);
        double sum = 0;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const double weight = std::strtod(groups[k].c_str(), nullptr);
            // Walks the cumulative weights with a small tolerance on the lower bound. Weights
            // "0.5,0.5" with p = 0.7: 0.7 is not below 0.5, so sum becomes 0.5; 0.7 lies in
            // (0.499999, 1.0), so group 2. If p lies beyond the last weight, no group is chosen.
            if (p > sum - 0.000001 && p < sum + weight) {
                group = k + 1;
                break;
            }
            sum += weight;
        }
    } else if (fields[0] == "FIXED") {
        if (groups.size() > values.size()) {
            PulseApp::debugf("ERROR: unknow experiment group key");
        } else {
            // The whole second field is parsed, so "2" and "2,3" both pick group 2; groups are
            // numbered from 1 and must not exceed the number of values.
            const std::int64_t g = integerOf(fields[1]);
            if (g >= 1 && g <= static_cast<std::int64_t>(values.size()))
                group = static_cast<std::size_t>(g);
        }
    } else {
        PulseApp::debugf("ERROR: unknow experiment group key");
    }

    std::optional<std::int64_t> chosen;
    // A value is chosen only for a group that was picked, under SIG13 sampling, when the second
    // signature probability falls below the threshold in field 3.
    if (group && fields[2] == "SIG13" &&
        calcProbWithSigIndex(12) < std::strtod(fields[3].c_str(), nullptr)) {
        if (fields[4] == "RPT")
            chosen = integerOf(values[*group - 1]);
        else
            PulseApp::debugf("ERROR: unknow experiment test key");
    }

    auto stored = PulseConfig::configureWithKey("plExperimentGroupInfo");
    Json info = stored && stored->is_object() ? *stored : Json::object();
    // Only the "RPT" test key changes the stored group info; any other key rewrites the info
    // unchanged. Without both a group and a value, a previously stored assignment is removed.
    if (fields[4] == "RPT") {
        if (group && chosen) {
            info["RPT"] = *group;
            PulseConfig::setConfigure(*chosen, "plExperimentRPT");
        } else {
            info.erase("RPT");
            PulseConfig::removeConfigureWithKey("plExperimentRPT");
        }
    }
    PulseConfig::setConfigure(info, "plExperimentGroupInfo");
}
