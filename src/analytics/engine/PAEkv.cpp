/*
 * Builds event (ekv) and global (gkv) records from an id, a key and a value dictionary. It rejects
 * reserved keys, keeps a limited number of entries with limited key and value lengths, and adds
 * the record's own fields to the base archive.
 */
#include "analytics/engine/PAEkv.h"

#include "analytics/util/PAUtil.h"
#include "platform/Format.h"
#include "platform/Log.h"

// Returns nullptr when any key is "id", "ts" or "du", the record's own archive field names. A
// values argument that is not an object is not copied into the record.
std::shared_ptr<PAEkv> PAEkv::create(const std::string& id, const std::string& key,
                                     const platform::Json& values, bool isGKV) {
    if (values.is_object()) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key() == "id" || it.key() == "ts" || it.key() == "du") {
                platform::log("PLOG: (ERROR) 关键字id, ts, du是SDK保留字段，不能作为key使用。");
                return nullptr;
            }
        }
    }
    auto record = std::make_shared<PAEkv>();
    if (isGKV) record->type = "gkv";
    record->id = id;
    record->key = key;
    if (values.is_object()) record->values = processDictionary(values, isGKV);
    return record;
}

platform::Json PAEkv::processDictionary(const platform::Json& values, bool isGKV) {
    platform::Json out = platform::Json::object();
    if (!values.is_object()) return out;
    // At most 10 entries are visited, or 11 when "__ct__" is present, and skipped entries count
    // too. With 12 entries and no "__ct__", only the first 10 in the Json's iteration order are
    // considered.
    const std::size_t limit = values.contains("__ct__") ? 11 : 10;
    std::size_t visited = 0;
    for (auto it = values.begin(); it != values.end() && visited < limit; ++it, ++visited) {
        const auto& v = it.value();
        // For ekv, a non-string value is dropped with a log line. A gkv value of any kind is kept
        // unchanged, with only its key limited.
        if (!isGKV && !v.is_string()) {
            platform::log(
                "PLOG: (ERROR) Event's keys and values must be string ,key's max length 128 and "
                "value's max length 256");
            continue;
        }
        const std::string k = PAUtil::getString(it.key(), 128);
        out[k] = v.is_string() && !isGKV
                     ? platform::Json(PAUtil::getString(v.get<std::string>(), 256))
                     : v;
    }
    return out;
}

platform::Json PAEkv::archive() const {
    platform::Json a = PABaseEvent::archive();
    a["self.du"] = du;
    a["self.id"] = id;
    // The key is written only when non-empty, and unarchive reads a missing key back as empty.
    if (!key.empty()) a["self.key"] = key;
    a["self.values"] = values;
    return a;
}

void PAEkv::unarchive(const platform::Json& a) {
    PABaseEvent::unarchive(a);
    du = a.value("self.du", std::int32_t{0});
    id = a.at("self.id").get<std::string>();
    key = a.value("self.key", std::string());
    values = a.value("self.values", platform::Json::object());
    // A stored values field that is not an object is replaced with an empty one, so later code can
    // always treat it as an object.
    if (!values.is_object()) values = platform::Json::object();
}

std::string PAEkv::description() const {
    std::string text = platform::format("session_id=%@, id=%@", session_id, id);
    // The duration appears only when it is at least 1.
    if (du >= 1) text += platform::format(", duration=%d", du);
    if (!key.empty()) text += platform::format(",key=%@", key);
    if (!values.empty()) text += platform::format(",values=%@", values);
    return platform::format(isGKV() ? "gkv: %@" : "ekv: %@", text);
}
