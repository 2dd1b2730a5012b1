/*
 * Reads the collector's JSON configuration, checks it and turns it into two answers for clients.
 * The first is an imprint of properties, each stamped with the load time and a guid hashed from
 * the file's text, serialized once into the binary accepted response. The second is a JSON object
 * of online settings that updateTimeAnswer and configUpdateAnswer read. fromText does all
 * validation before building anything, so a failing file yields only an error text; load adds
 * reading with a size cap, the current time and the file name in errors.
 */
#include "CollectorConfig.h"

#include <chrono>
#include <memory>

#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTResponse.h"
#include "platform/Crypto.h"
#include "platform/FileReading.h"
#include "platform/Format.h"

namespace {

using platform::Json;

// Largest config file read: 1 MiB.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// An integer key within [low, high], or the reason it is not one.
std::optional<std::string> checkInteger(const Json& config, const char* key, std::int64_t low,
                                        std::int64_t high) {
    // An absent key is fine; only a present one must lie in range.
    if (!config.contains(key)) return std::nullopt;
    const Json& value = config[key];
    if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
        value.get<std::int64_t>() > high) {
        return platform::format("\"%s\" must be an integer from %lld to %lld", key,
                                static_cast<long long>(low), static_cast<long long>(high));
    }
    return std::nullopt;
}

}  // namespace

CollectorConfig::CollectorConfig() {
    // Even the default configuration has a prebuilt accepted response, one without an imprint.
    buildResponse();
}

std::variant<CollectorConfig, std::string> CollectorConfig::load(
    const std::filesystem::path& file) {
    std::string error;
    const auto text = platform::readRegularFile(file, kMaxConfigBytes, error);
    if (!text) return file.string() + ": " + error;
    // Milliseconds since the epoch; every imprint entry takes it as its timestamp, and divided by
    // 1000 it may become last_config_time.
    const std::int64_t stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    auto config = fromText(*text, stamp);
    if (auto* failure = std::get_if<std::string>(&config))
        *failure = file.string() + ": " + *failure;
    return config;
}

std::variant<CollectorConfig, std::string> CollectorConfig::fromText(const std::string& text,
                                                                     std::int64_t stamp) {
    // Parsing without exceptions: invalid JSON comes back discarded and is reported as text.
    const Json config = Json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object()) return std::string("not a JSON object");
    if (config.contains("report_policy")) {
        const Json& policy = config["report_policy"];
        if (!policy.is_number_integer() ||
            (policy != 0 && policy != 1 && policy != 6 && policy != 8)) {
            return std::string("\"report_policy\" must be 0, 1, 6 or 8");
        }
    }
    // The first failing check, in this order, is the one reported.
    for (const auto& failure :
         {checkInteger(config, "report_interval", 90, 86400), checkInteger(config, "defcon", 0, 3),
          checkInteger(config, "oc_interval", 1, 525600),
          checkInteger(config, "imprint_version", INT32_MIN, INT32_MAX)}) {
        if (failure) return *failure;
    }
    if (config.contains("imprint")) {
        if (!config["imprint"].is_object()) return std::string("\"imprint\" must be an object");
        for (const auto& [key, value] : config["imprint"].items()) {
            if (!value.is_string() && !value.is_null()) {
                return platform::format("imprint value \"%s\" must be a text or null", key);
            }
        }
    }
    if (config.contains("online_params") && !config["online_params"].is_object()) {
        return std::string("\"online_params\" must be an object");
    }

    CollectorConfig result;
    std::map<std::string, PTImprintValue> properties;
    // Any change to the file's text changes the guid that every entry carries.
    const std::string guid = platform::Crypto::hex(platform::Crypto::md5(text), false);
    auto property = [&](const std::string& key, std::optional<std::string> value) {
        PTImprintValue entry;
        // A null value leaves the entry without a value; it is still sent with its timestamp and
        // guid.
        if (value) entry.setValue(std::move(value));
        entry.setTs(stamp);
        entry.setGuid(guid);
        properties[key] = entry;
    };
    for (const char* key : {"report_policy", "report_interval", "defcon"}) {
        // Validated integers are stored as decimal text.
        if (config.contains(key)) property(key, std::to_string(config[key].get<std::int64_t>()));
    }
    if (config.contains("imprint")) {
        // Imprint keys named like the settings above replace them, since they are written later
        // into the same map.
        for (const auto& [key, value] : config["imprint"].items()) {
            property(key, value.is_null() ? std::nullopt
                                          : std::optional<std::string>(value.get<std::string>()));
        }
    }
    // No imprint at all when nothing was set. The checksum is computed last, from the finished
    // imprint with its properties and version.
    if (!properties.empty()) {
        PTImprint imprint;
        imprint.setProperty(std::move(properties));
        imprint.setVersion(config.value("imprint_version", 1));
        imprint.setChecksum(PAEnvelopeCodec::imprintChecksum(imprint));
        result.imprint_ = std::move(imprint);
    }

    for (const char* key : {"online_params", "report_policy", "report_interval", "oc_interval"}) {
        if (config.contains(key)) result.online_[key] = config[key];
    }
    // An explicit last_config_time wins; otherwise one is made from the load time in seconds only
    // when online_params, report_policy or report_interval is set, so oc_interval alone leaves it
    // out.
    if (config.contains("last_config_time")) {
        result.online_["last_config_time"] = config["last_config_time"];
    } else if (result.online_.contains("online_params") ||
               result.online_.contains("report_policy") ||
               result.online_.contains("report_interval")) {
        result.online_["last_config_time"] = stamp / 1000;
    }
    result.buildResponse();
    return result;
}

void CollectorConfig::buildResponse() {
    PTResponse response;
    // Response code 1 with "ok", serialized once with the binary protocol into a memory buffer
    // whose bytes are kept in acceptedResponse_.
    response.setResp_code(1);
    response.setMsg("ok");
    if (imprint_) response.setImprint(*imprint_);
    auto buffer = std::make_shared<PTMemoryBuffer>();
    PTBinaryProtocol protocol(buffer);
    response.write(protocol);
    acceptedResponse_ = buffer->getBuffer();
}

platform::Json CollectorConfig::updateTimeAnswer() const {
    Json answer = Json::object();
    // Only the fields that are present are sent, so the answer is an empty object when neither is
    // set.
    if (online_.contains("last_config_time"))
        answer["last_config_time"] = online_["last_config_time"];
    if (online_.contains("oc_interval")) answer["oc_interval"] = online_["oc_interval"];
    return answer;
}

platform::Json CollectorConfig::configUpdateAnswer(const platform::Json& request) const {
    // Up to date when there is no last_config_time to compare or when the request carries the same
    // value; otherwise every online setting goes back with Yes.
    const bool current = !online_.contains("last_config_time") ||
                         (request.is_object() && request.contains("last_config_time") &&
                          request["last_config_time"] == online_["last_config_time"]);
    if (current) return Json{{"config_update", "No"}};
    Json answer = Json{{"config_update", "Yes"}};
    for (const auto& [key, value] : online_.items()) answer[key] = value;
    return answer;
}
