/*
 * Checks the arguments of each public event call on the caller's thread. It builds a PAEvent or
 * PAEkv record, or a JSON page value, and hands it to PAWorkDispatch with its dispatch type. Begin
 * and end calls carry only the identifying fields. The engine pairs them later by id plus label or
 * key, and measures the time from the begin record.
 */
#include "analytics/engine/PulseEvent.h"

#include "analytics/engine/PAEkv.h"
#include "analytics/engine/PAEvent.h"
#include "analytics/engine/PAWorkDispatch.h"
#include "analytics/util/PAUtil.h"
#include "platform/Log.h"

using platform::Json;

namespace {

// Attributes as the engine keeps them: at most 10 entries, plus "__ct__" when present.
Json cutAttributes(const Json& attributes) {
    // "__ct__" does not count toward the 10 attributes.
    const bool counted = attributes.contains("__ct__");
    // 11 entries that include "__ct__" pass unchanged; 11 without it are cut to the first 10 in
    // the object's iteration order.
    if (attributes.size() <= (counted ? 11u : 10u)) return attributes;
    Json out = Json::object();
    if (counted) out["__ct__"] = attributes["__ct__"];
    std::size_t kept = 0;
    for (auto it = attributes.begin(); it != attributes.end() && kept < 10; ++it) {
        if (it.key() == "__ct__") continue;
        out[it.key()] = it.value();
        ++kept;
    }
    return out;
}

}  // namespace

bool PulseEvent::validEventID(const std::optional<std::string>& eventId) {
    if (PAUtil::isEmptyString(eventId)) return false;
    // Counts bytes, not characters: 128 bytes pass, 129 fail.
    if (eventId->size() > 128) {
        platform::logf("PLOG: (Warning) event_id (%@) max bytes length > %d",
                       PAUtil::validUTF8(*eventId), 128);
        return false;
    }
    return true;
}

void PulseEvent::eventJob(const std::string& eventId, const std::string& label, std::int64_t acc,
                          std::int64_t du) {
    if (!validEventID(eventId)) return;
    auto e = std::make_shared<PAEvent>();
    e->event_id = PAUtil::validUTF8(eventId);
    if (!label.empty()) e->label = PAUtil::validUTF8(label);
    e->acc = acc;
    e->du = du;
    // A duration of 7200000 ms or more drops the record without a word.
    if (du < 7200000) PAWorkDispatch::shared().sendEvent(std::move(e), DispatchEvent);
}

void PulseEvent::beginEvent(const std::string& eventId, const std::string& label) {
    if (!validEventID(eventId)) return;
    auto e = std::make_shared<PAEvent>();
    e->event_id = PAUtil::validUTF8(eventId);
    if (!label.empty()) e->label = PAUtil::validUTF8(label);
    e->acc = 0;
    // The engine later measures the duration from this record's ts, in eventEnd().
    PAWorkDispatch::shared().sendEvent(std::move(e), DispatchEventBegin);
}

void PulseEvent::endEvent(const std::string& eventId, const std::string& label) {
    if (!validEventID(eventId)) return;
    // Serves only as a lookup key; the recorded record is the one the begin call stored.
    auto e = std::make_shared<PAEvent>();
    e->event_id = PAUtil::validUTF8(eventId);
    if (!label.empty()) e->label = PAUtil::validUTF8(label);
    PAWorkDispatch::shared().sendEvent(std::move(e), DispatchEventEnd);
}

void PulseEvent::beginEventPrimarykey(const std::string& eventId, const std::string& primaryKey,
                                      const Json& attributes) {
    // Unlike endEventPrimarykey(), the begin needs a non-empty key and non-empty attributes.
    if (!validEventID(eventId) || primaryKey.empty() || !attributes.is_object() ||
        attributes.empty()) {
        return;
    }
    auto k = PAEkv::create(PAUtil::validUTF8(eventId), PAUtil::validUTF8(primaryKey),
                           PAUtil::validUTF8Dictionary(attributes), false);
    // create() returns nothing for a reserved key, and then nothing is sent.
    if (k) PAWorkDispatch::shared().sendEvent(std::move(k), DispatchEkvBegin);
}

void PulseEvent::endEventPrimarykey(const std::string& eventId, const std::string& primaryKey) {
    if (!validEventID(eventId)) return;
    // An empty primary key passes here, but ekvEnd() ignores it.
    auto k = std::make_shared<PAEkv>();
    k->id = PAUtil::validUTF8(eventId);
    k->key = PAUtil::validUTF8(primaryKey);
    PAWorkDispatch::shared().sendEvent(std::move(k), DispatchEkvEnd);
}

void PulseEvent::event(const std::string& eventId, const Json& attributes,
                       std::int32_t durationMs) {
    if (!validEventID(eventId) || !attributes.is_object() || attributes.empty()) return;
    // The empty key means that the record has no primary key.
    auto k = PAEkv::create(PAUtil::validUTF8(eventId), {},
                           PAUtil::validUTF8Dictionary(cutAttributes(attributes)), false);
    if (!k) return;
    // A zero or negative duration leaves du at 0.
    if (durationMs >= 1) k->du = durationMs;
    PAWorkDispatch::shared().sendEvent(std::move(k), DispatchEkv);
}

void PulseEvent::gameEvent(const std::string& eventId, const Json& attributes,
                           std::int32_t durationMs) {
    if (!validEventID(eventId) || !attributes.is_object() || attributes.empty()) return;
    Json kept = Json::object();
    // Here "__ct__" counts among the 10, unlike in cutAttributes().
    for (auto it = attributes.begin(); it != attributes.end() && kept.size() < 10; ++it) {
        kept[it.key()] = it.value();
    }
    auto k = PAEkv::create(PAUtil::validUTF8(eventId), {}, PAUtil::validUTF8Dictionary(kept), true);
    if (!k) return;
    if (durationMs >= 1) k->du = durationMs;
    PAWorkDispatch::shared().sendEvent(std::move(k), DispatchEkv);
}

void PulseEvent::logPageView(const std::string& page, std::int32_t seconds) {
    // An empty page or less than one second is dropped; the [page, seconds] pair waits in
    // pageItems until stopSession() folds it into the session record.
    if (page.empty() || seconds < 1) return;
    PAWorkDispatch::shared().sendEvent(Json::array({PAUtil::validUTF8(page), seconds}),
                                       DispatchPageView);
}

void PulseEvent::beginLogPageView(const std::string& page) {
    if (page.empty()) return;
    // The start time is taken when the main thread handles the event, in workEvent(), not at the
    // time of this call.
    PAWorkDispatch::shared().sendEvent(Json(PAUtil::validUTF8(page)), DispatchPageBegin);
}

void PulseEvent::endLogPageView(const std::string& page) {
    // An empty page is not checked here; pageEnd() ignores it.
    PAWorkDispatch::shared().sendEvent(Json(PAUtil::validUTF8(page)), DispatchPageEnd);
}
