/*
 * Computes the shared identifier once per process and caches it in gValue under gMutex. compute()
 * merges the app's stored "SharedUDID" record with a scan of the 100 named pasteboard slots. If
 * the app has no id, it takes the most frequent id found in the slots, or generates a fresh one.
 * It then claims a free slot for this app, writes the record there and saves it in the settings.
 * reload() clears the cache. An exception yields "" and leaves the cache empty, so the next call
 * retries.
 */
#include "analytics/core/PASharedUDID.h"

#include <map>
#include <mutex>

#include "analytics/core/PulseConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

using platform::Json;

namespace {

constexpr const char* kType = "org.SharedUDID";
constexpr const char* kSlotPrefix = "org.SharedUDID.slot.";

std::mutex gMutex;
std::optional<std::string> gValue;

std::string lowerHex(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A missing key or a non-string value gives "".
std::string textOf(const Json& dict, const char* key) {
    auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string compute() {
    std::optional<Json> local;
    if (auto stored = PulseConfig::configureWithKey("SharedUDID"); stored && stored->is_object()) {
        local = *stored;
    }
    // The appUID lookup order is: the record, then a flat key in the store, then a new UUID.
    std::string appUID = local ? textOf(*local, "SharedUDID_appUID") : std::string();
    if (appUID.empty()) appUID = PulseConfig::store().stringForKey("SharedUDID_appUID");
    if (appUID.empty()) appUID = PAUtil::uuidString();

    std::string identifier = local ? textOf(*local, "SharedUDID") : std::string();
    std::string slot = local ? textOf(*local, "SharedUDID_slot") : std::string();
    bool optedOut = local && local->contains("SharedUDID_optOutTS");

    std::string freeSlot;
    std::map<std::string, int> frequency;
    std::string best;
    // Each slot is visited. The first missing pasteboard, or the first slot without an id, becomes
    // the free slot.
    for (int n = 0; n < 100; ++n) {
        const std::string name = kSlotPrefix + std::to_string(n);
        if (!platform::Pasteboard::find(name)) {
            if (freeSlot.empty()) freeSlot = name;
            continue;
        }
        const Json dict = PASharedUDID::_getDictFromPasteboard(name);
        const std::string id = textOf(dict, "SharedUDID");
        if (!id.empty()) {
            // A slot's id replaces best only on a strictly higher count, so ties keep the id met
            // first. For slots 0:A, 1:B, 2:B: after slot 0 best is A(1); B(1) doesn't beat it at
            // slot 1; B(2) does at slot 2.
            const int count = ++frequency[id];
            if (best.empty() || count > frequency[best]) best = id;
        } else if (freeSlot.empty()) {
            freeSlot = name;
        }
        // The last slot carrying this app's appUID becomes its slot. There, a local opt-out
        // survives only if that slot also carries the opt-out stamp.
        if (textOf(dict, "SharedUDID_appUID") == appUID) {
            slot = name;
            if (optedOut) optedOut = dict.contains("SharedUDID_optOutTS");
        }
    }

    bool save = false;
    std::string result;
    if (identifier.empty()) {
        result = best.empty() ? PASharedUDID::_generateFreshSharedUDID() : best;
        // A new record is written only when the app had none. An existing record that lacks an id
        // is left without one.
        if (!local) {
            local = Json{{"SharedUDID", result},
                         {"SharedUDID_appUID", appUID},
                         {"SharedUDID_createdTS", platform::Clock::now()}};
            save = true;
        }
    } else {
        result = identifier;
    }
    // The free slot is taken only when the app has no slot or its recorded slot is that free one,
    // and only if the pasteboard can be created.
    if (!freeSlot.empty() && (slot.empty() || slot == freeSlot)) {
        if (platform::Pasteboard::create(freeSlot) && local) {
            (*local)["SharedUDID_slot"] = freeSlot;
            if (!result.empty()) PASharedUDID::_setDict(*local, freeSlot);
            save = true;
        }
    }
    if (local && save) PulseConfig::setConfigure(*local, "SharedUDID");
    // Applied after saving, so the stored record and the slot keep the real identifier.
    if (optedOut) result = platform::format("%040x", 0);
    return result;
}

}  // namespace

std::string PASharedUDID::value() {
    return valueWithError(nullptr);
}

std::string PASharedUDID::valueWithError(std::string* error) {
    std::lock_guard lock(gMutex);
    if (gValue) return *gValue;
    try {
        gValue = compute();
    } catch (const std::exception& e) {
        // gValue stays empty on this path, so a later call recomputes instead of caching the
        // failure.
        platform::logf("Exception occurred: %@, %@", e.what(), platform::FormatArg());
        if (error) *error = e.what();
        return {};
    }
    return *gValue;
}

// An MD5 hex digest has 32 characters and %08lx adds 8, which gives the 40-character identifier.
std::string PASharedUDID::_generateFreshSharedUDID() {
    return platform::format("%@%08lx", lowerHex(PAUtil::md5(PAUtil::uuidString())),
                            static_cast<unsigned long>(platform::Random::next()));
}

Json PASharedUDID::_getDictFromPasteboard(const std::string& name) {
    auto board = platform::Pasteboard::find(name);
    if (!board) return Json::object();
    auto dict = board->valueForType(kType);
    return dict && dict->is_object() ? *dict : Json::object();
}

bool PASharedUDID::_setDict(const Json& dict, const std::string& name) {
    auto board = platform::Pasteboard::create(name);
    return board && board->setValue(kType, dict);
}

// Takes the same lock as valueWithError, so a computation in progress finishes before the cache is
// cleared.
void PASharedUDID::reload() {
    std::lock_guard lock(gMutex);
    gValue.reset();
}
