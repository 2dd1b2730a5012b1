/*
 * Checks with the configuration service whether the app's settings changed and, when they did,
 * downloads and stores them. updateOnlineConfig skips the exchange while the stored interval since
 * the last check has not passed. Otherwise it queues checkOnlineUpdateTime on otherQueue, or
 * defers it until gotAppkey when the app id is still empty. checkOnlineUpdateTime posts the app
 * key to /v2/get_update_time and calls fetchOnlineConfig only when the served last_config_time is
 * newer than the stored one. parseConfigData then hands an answer whose config_update is "Yes" to
 * saveConfigure. Each check, whether skipped or made, ends with one call to
 * postOnlineConfigDidFinishedNotification.
 */
#include "analytics/transport/PulseOnlineConfig.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/engine/PulseInternal.h"
#include "analytics/transport/PAHttp.h"
#include "analytics/util/PADeflated.h"
#include "analytics/util/PAUtil.h"
#include "analytics/util/PAUtils.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

using platform::Json;

namespace {

constexpr const char* kFinished = "OnlineConfigDidFinishedNotification";

// A number, or text that is wholly a number; nothing for any other value.
std::optional<double> numberOf(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    // strtod must consume the whole text, so "12abc" and "" are refused. The isfinite test refuses
    // "inf" and "nan" as well as overflowing text such as "1e999".
    const double d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

void wrongShape(const char* key, const Json& value) {
    platform::logf(
        "PLOG: the online configuration's \"%@\" (%@) is not of the expected kind; "
        "ignored",
        key, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The answer's JSON when the service answered 200 with a JSON body.
std::optional<Json> jsonAnswer(const PAHttp::Result& result) {
    if (result.error) {
        PulseApp::debugf("(Error   OnlineConfig) %@", result.error->message);
        return std::nullopt;
    }
    if (!result.response || result.response->statusCode != 200 || result.body.empty())
        return std::nullopt;
    // Only the media type before any ';' counts, trimmed of spaces and compared case-sensitively:
    // "application/json; charset=utf-8" passes, but "text/json" or "Application/JSON" does not.
    const std::string type = result.response->header("Content-Type").value_or("");
    std::string first = type.substr(0, type.find(';'));
    while (!first.empty() && first.back() == ' ') first.pop_back();
    while (!first.empty() && first.front() == ' ') first.erase(first.begin());
    if (first != "application/json") return std::nullopt;
    // The body is made valid UTF-8 before parsing, so stray bytes cannot stop the reader on their
    // own.
    const std::string text = PAUtil::validUTF8(
        std::string_view(reinterpret_cast<const char*>(result.body.data()), result.body.size()));
    auto parsed = PAUtils::JSONValue(text);
    if (!parsed) return std::nullopt;  // the reader has logged why
    Json json = parsed->toJson();
    if (!json.is_object()) {
        platform::log("PLOG: the configuration service's answer is not a JSON object; ignored");
        return std::nullopt;
    }
    return json;
}

platform::HttpRequest configRequest(const std::string& url, const std::string& body) {
    platform::HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Content-Encoding", "deflate");
    request.setHeader("Cache-Control", "no-cache");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    // When deflating fails, the request goes out with an empty body rather than not at all.
    request.body = platform::HttpBody::bytes(
        PADeflated::deflatedData(std::span(bytes, body.size())).value_or(platform::Bytes()));
    return request;
}

std::string jsonText(const Json& value) {
    // Falls back to the text "{}" when the value cannot be written as a JSON fragment.
    return PAUtils::JSONFragment(PAJsonValue::fromJson(value)).value_or("{}");
}

// A valid "oc_interval" (minutes), or nothing with a log line.
std::optional<double> ocInterval(const Json& value) {
    auto minutes = numberOf(value);
    // Zero minutes is accepted, which lets every call make a request. A negative value or a
    // non-number is refused.
    if (!minutes || *minutes < 0) {
        wrongShape("oc_interval", value);
        return std::nullopt;
    }
    return minutes;
}

}  // namespace

PulseOnlineConfig& PulseOnlineConfig::shared() {
    return PAInstance<PulseOnlineConfig>::get([] { return new PulseOnlineConfig(); });
}

PulseOnlineConfig::PulseOnlineConfig() {
    // Passing this as the last argument ties the observer to this instance. A key arriving later
    // runs gotAppkey, which starts any deferred check.
    platform::NotificationCenter::defaultCenter().addObserver(
        "plGotAppkeyNotification", nullptr, [this](const platform::Notification&) { gotAppkey(); },
        this);
}

void PulseOnlineConfig::updateOnlineConfig() {
    if (!PulseConfig::analyticsEnabled()) {  // switched off: no request, the answer comes all the
                                             // same
        postOnlineConfigDidFinishedNotification();
        return;
    }
    // The interval gate applies only when a previous request time is stored, so the first call
    // always reaches the service.
    const auto last = PulseConfig::configureWithKey("last_oc_reqest_ts");
    if (last && last->is_number()) {
        double minutes = 10;
        if (auto stored = PulseConfig::configureWithKey("oc_interval");
            stored && stored->is_number())
            minutes = stored->get<double>();
        // The elapsed time is truncated to whole seconds. With the default 10 minutes, a check
        // made 599 seconds after the last one only posts the notification, and one made at 600
        // seconds goes ahead.
        const auto since = static_cast<std::int64_t>(platform::Clock::now() - last->get<double>());
        if (static_cast<double>(since) < minutes * 60) {
            postOnlineConfigDidFinishedNotification();
            return;
        }
    }
    if (!PulseApp::shared().appid().empty()) {
        PulseInternal::shared().otherQueue().addOperation([this] { checkOnlineUpdateTime(); });
    } else {
        // Asked for before start: the check runs once the key arrives (asking twice
        // still asks for one check).
        updateOnlineConfigJobFlag = true;
    }
}

void PulseOnlineConfig::gotAppkey() {
    // exchange clears the flag as it reads it, so a repeated key notification starts at most one
    // deferred check.
    if (updateOnlineConfigJobFlag.exchange(false)) updateOnlineConfig();
}

void PulseOnlineConfig::checkOnlineUpdateTime() {
    if (!PulseConfig::analyticsEnabled()) {
        postOnlineConfigDidFinishedNotification();
        return;
    }
    if (PulseConfig::configServerURL().empty()) {
        // The warning is logged once per process, but the notification is still posted on every
        // call.
        static std::once_flag once;
        std::call_once(once, [] {
            platform::log(
                "PLOG: no configuration service is set: the online configuration is "
                "not checked.");
        });
        postOnlineConfigDidFinishedNotification();
        return;
    }
    const std::string body = jsonText(Json{{"appkey", PulseApp::shared().appid()},
                                           {"app_version", PulseApp::shared().appVersion()}});
    PulseApp::debugf("Request OC for updatetime body=%@", body);
    const auto answer = jsonAnswer(PAHttp::send(configRequest(
        PAHttp::endpoint(PulseConfig::configServerURL(), "/v2/get_update_time"), body)));
    if (answer) {
        PulseApp::debugf("OC resp for updatetime: %@", *answer);
        if (auto it = answer->find("oc_interval"); it != answer->end() && !it->is_null()) {
            if (auto minutes = ocInterval(*it)) PulseConfig::setConfigure(*minutes, "oc_interval");
        }
        // The request time is stored only when a valid JSON object came back. A failed exchange
        // leaves the interval gate open for the next call.
        PulseConfig::setConfigure(platform::Clock::now(), "last_oc_reqest_ts");
        if (auto it = answer->find("last_config_time"); it != answer->end() && !it->is_null()) {
            const auto stored = PulseConfig::configureWithKey("last_config_time");
            const auto served = numberOf(*it);
            // The download is skipped only when both times are numbers and the stored one is not
            // older. For example, stored 5 against served 7 downloads, while a missing or
            // non-numeric time on either side also downloads.
            const bool current =
                stored && stored->is_number() && served && stored->get<double>() >= *served;
            if (!current) {
                fetchOnlineConfig();
                // fetchOnlineConfig posts the notification itself. Returning here keeps the check
                // to a single post.
                return;
            }
        }
    }
    postOnlineConfigDidFinishedNotification();
}

void PulseOnlineConfig::fetchOnlineConfig() {
    downloadOnlineConfigParams(
        PAHttp::endpoint(PulseConfig::configServerURL(), "/v2/check_config_update"));
    // Posted whatever the download's outcome, including a failed exchange or an answer not marked
    // for update.
    postOnlineConfigDidFinishedNotification();
}

void PulseOnlineConfig::downloadOnlineConfigParams(const std::string& url) {
    // The JSON text is URL-encoded before configRequest deflates it into the body.
    const std::string content = PAUtil::urlEncode(jsonText(configureData()));
    PulseApp::debugf("(Request  OnlineConfig) content=%@", content);
    const PAHttp::Result result = PAHttp::send(configRequest(url, content));
    // jsonAnswer only checks the answer. parseConfigData reads the raw body again.
    if (jsonAnswer(result)) parseConfigData(result.body);
}

Json PulseOnlineConfig::configureData() const {
    PulseApp& app = PulseApp::shared();
    Json fields = {{"device_id", PAEnvironment::sharedUDIDString()},
                   {"package", PAEnvironment::appPackageNameString()},
                   {"sdk_version", PAEnvironment::sdkVersionString()},
                   {"appkey", app.appid()},
                   {"sdk_type", PAEnvironment::sdkTypeString()},
                   {"type", "online_config"},
                   {"channel", app.channel()},
                   {"time", PAUtil::timeString()},
                   {"app_version", app.appVersion()}};
    // These two are sent only when stored, so a first request carries neither key.
    for (const char* key : {"report_policy", "last_config_time"}) {
        if (auto stored = PulseConfig::configureWithKey(key)) fields[key] = *stored;
    }
    return fields;
}

void PulseOnlineConfig::parseConfigData(std::span<const std::uint8_t> data) {
    const std::string text = PAUtil::validUTF8(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto parsed = PAUtils::JSONValue(text);
    if (!parsed) return;
    const Json answer = parsed->toJson();
    PulseApp::debugf("Response OnlineConfig: %@", answer);
    if (!answer.is_object()) {
        platform::log("PLOG: the configuration service's answer is not a JSON object; ignored");
        return;
    }
    auto update = answer.find("config_update");
    // Only the exact string "Yes" applies the answer. A boolean true or "yes" leaves the stored
    // settings as they are.
    if (update != answer.end() && update->is_string() && update->get<std::string>() == "Yes")
        saveConfigure(answer);
}

void PulseOnlineConfig::saveConfigure(const Json& answer) {
    // Absent and null keys are treated alike: the stored value for that key is left unchanged.
    auto field = [&](const char* key) -> const Json* {
        auto it = answer.find(key);
        return it == answer.end() || it->is_null() ? nullptr : &*it;
    };
    // Each key is checked and stored on its own, so one badly shaped field does not block the
    // others.
    if (const Json* v = field("last_config_time")) {
        if (v->is_number() || v->is_string())
            PulseConfig::setConfigure(*v, "last_config_time");
        else
            wrongShape("last_config_time", *v);
    }
    if (const Json* v = field("online_params")) {
        if (v->is_object())
            PulseConfig::setConfigure(*v, "online_params");
        else
            wrongShape("online_params", *v);
    }
    if (const Json* v = field("report_policy")) {
        // The bounds keep the conversion inside int64's range. verifyReportPolicy then maps the
        // number to a ReportPolicy before it is stored as uint32.
        if (auto n = numberOf(*v); n && *n > -9.2e18 && *n < 9.2e18) {
            const ReportPolicy policy = PulseApp::verifyReportPolicy(static_cast<std::int64_t>(*n));
            PulseConfig::setConfigure(static_cast<std::uint32_t>(policy), "report_policy");
        } else {
            wrongShape("report_policy", *v);
        }
    }
    if (const Json* v = field("report_interval")) {
        if (auto seconds = numberOf(*v)) {
            // The number is stored under "pulse_report_interval", not under the answer's own key.
            // The send interval is then set from minReportInterval.
            PulseConfig::setConfigure(*seconds, "pulse_report_interval");
            PulseApp::shared().setLogSendInterval(PulseApp::minReportInterval());
        } else {
            wrongShape("report_interval", *v);
        }
    }
    // ad_request is stored as sent, with no check of its kind.
    if (const Json* v = field("ad_request")) PulseConfig::setConfigure(*v, "ad_request");
    if (const Json* v = field("oc_interval")) {
        if (auto minutes = ocInterval(*v)) PulseConfig::setConfigure(*minutes, "oc_interval");
    }
}

Json PulseOnlineConfig::onlineConfig() const {
    // A null Json comes back when nothing is stored.
    Json params = PulseConfig::configureWithKey("online_params").value_or(Json());
    PulseApp::debugf("(online_params) %@", params);
    return params;
}

std::optional<std::string> PulseOnlineConfig::onlineConfigWithKey(const std::string& key) const {
    Json params = PulseConfig::configureWithKey("online_params").value_or(Json());
    // Nothing is returned when the stored value is not an object or the key is absent or null. Any
    // other value, string or not, is formatted as text.
    if (!params.is_object()) return std::nullopt;
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return std::nullopt;
    return platform::format("%@", *it);
}

void PulseOnlineConfig::postOnlineConfigDidFinishedNotification() {
    // The task runs later on the main loop and returns at once. It sends the stored online_params
    // as they are when it runs, or a null Json when none are stored.
    platform::MainLoop::post([] {
        PulseOnlineConfig* config = &shared();  // the one in use when the answer goes out
        platform::NotificationCenter::defaultCenter().post(
            kFinished, config, std::any(config),
            PulseConfig::configureWithKey("online_params").value_or(Json()));
    });
}
