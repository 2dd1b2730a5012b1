/*
 * Reports shares to the share-statistics service. postShareCounts checks its arguments, the
 * analytics switch and the service URL, then send queues the work on the instance's operation
 * queue. On the queue, requestFor builds the URL and form body, a PulseSocialOperation runs the
 * request, and parseAnswer turns the reply bytes into JSON before the caller's completion is
 * posted to the main loop. The base URL sits in one process-wide record behind a mutex;
 * setServiceURL writes it and serviceURL reads it, and each request reads it when the request is
 * built on the queue.
 */
#include "analytics/api/PulseSocialAnalytics.h"

#include <mutex>

#include "analytics/api/Pulse.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PAInstance.h"
#include "analytics/core/PulseApp.h"
#include "analytics/transport/PAHttp.h"
#include "analytics/transport/PulseSocialOperation.h"
#include "analytics/util/PAJsonParser.h"
#include "analytics/util/PAJsonValue.h"
#include "analytics/util/PAUtil.h"
#include "analytics/util/PAUtils.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

using platform::Json;

namespace {

// The base URL and the lock that guards it; only setServiceURL and serviceURL touch it.
struct ServiceURL {
    std::mutex mutex;
    std::string url;
};

ServiceURL& service() {
    // Allocated once and never deleted, so the record is never destroyed and stays usable while
    // statics are torn down.
    static ServiceURL* s = new ServiceURL();
    return *s;
}

// The elements, each percent-escaped so that a name holding "&", "=" or "," cannot
// change the query, joined with ",".
std::string escapedList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ",";
        out += PAUtil::urlEncode(items[i]);
    }
    return out;
}

// Joins without escaping: used for convertArrayToString and the debug log, never for the URL.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out;
}

// The answer as JSON: any value the library's codec reads, null when it is not JSON.
Json parseAnswer(const platform::Bytes* bytes) {
    // A missing reply body gives null, the same as a reply that does not parse.
    if (!bytes) return Json();
    // The text passes through validUTF8 before parsing, and this same text is logged when parsing
    // fails.
    const std::string text = PAUtil::validUTF8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    PAJsonParser parser;
    auto value = parser.fragmentWithString(text);
    if (!value) {
        platform::logf("PulseSocialAnalytics: exception is %@ data is %@",
                       parser.errorTraceDescription(), text);
        return Json();
    }
    return value->toJson();
}

}  // namespace

PulseSocialAnalytics& PulseSocialAnalytics::shared() {
    // PAInstance::get builds the one instance with this factory; the lambda may call the private
    // constructor because it is written inside a member.
    return PAInstance<PulseSocialAnalytics>::get([] { return new PulseSocialAnalytics(); });
}

PulseSocialAnalytics::PulseSocialAnalytics()
    : operationQueue_(std::make_shared<platform::OperationQueue>(2)) {}

void PulseSocialAnalytics::setServiceURL(const std::string& url) {
    if (!url.empty() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        platform::logf("PulseSocialAnalytics: the share-statistics URL %@ is not http or https",
                       PAUtil::validUTF8(url));
        return;
    }
    std::lock_guard lock(service().mutex);
    service().url = url;
}

std::string PulseSocialAnalytics::serviceURL() {
    std::lock_guard lock(service().mutex);
    return service().url;
}

// Strings are taken as their raw text and any other element as its JSON dump. For example ["a", 1,
// {"k":2}] gives a,1,{"k":2}, and an empty list gives an empty text, not nothing.
std::optional<std::string> PulseSocialAnalytics::convertArrayToString(const Json& list) {
    if (!list.is_array()) {
        platform::log("PulseSocialAnalytics: you must pass a NSArray!");
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const Json& element : list) {
        texts.push_back(element.is_string() ? element.get<std::string>() : element.dump());
    }
    return joined(texts);
}

PulseSocialAnalytics::Request PulseSocialAnalytics::requestFor(
    const std::vector<PulseSocialShare>& shares, const std::string& appKey,
    const std::optional<std::string>& topic) {
    // Parallel lists, one entry per share in order, so the i-th platform, user and post id line up
    // in the query.
    std::vector<std::string> platforms, users, postIds;
    Json params = Json::object();
    for (const PulseSocialShare& share : shares) {
        platforms.push_back(share.platformType);
        users.push_back(share.userId);
        postIds.push_back(share.postId);
        // Extra values are keyed by platform name, so when two shares name the same platform only
        // the later one's param is kept.
        if (!share.param.empty()) params[share.platformType] = share.param;
    }
    Request request;
    if (!params.empty()) {
        PulseApp::debugf("(Social  Analytics param) %@", params);
        // The body stays empty when no share has extra values; if the JSON fragment cannot be
        // written, "{}" is sent instead.
        request.body =
            "data=" + PAUtils::JSONFragment(PAJsonValue::fromJson(params)).value_or("{}");
    }
    const std::string udid = PAEnvironment::sharedUDIDString();
    const std::string mac = PAEnvironment::deviceMacAddressString();
    // Post ids are left out only when there is exactly one share and its id is empty. With two
    // shares the field is sent even when both ids are blank; it then reads ",".
    const bool withPostIds = !(postIds.size() == 1 && postIds[0].empty());
    // Clock::now() is truncated to an integer for the date parameter.
    const auto date = static_cast<std::int64_t>(platform::Clock::now());
    std::string base = serviceURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/share/api/" + PAUtil::urlEncode(appKey) + "/?";
    // The two identifiers follow the order of the two idtype names below.
    url += "deviceid=" + udid + "," + mac;
    url += "&idtype=sharedudid,mac";
    url += "&platform=" + escapedList(platforms);
    url += "&channel=3";
    url += "&version=" + PAEnvironment::sdkVersionString();
    url += "&usid=" + escapedList(users);
    if (withPostIds) url += "&postid=" + escapedList(postIds);
    if (topic) url += "&topic=" + PAUtil::urlEncode(*topic);
    url += "&date=" + std::to_string(date);
    request.url = std::move(url);
    // The debug line shows the values unescaped, and it lists the post ids even when the URL
    // leaves them out.
    PulseApp::debugf("(Social  Analytics) %@", Json{{"appKey", appKey},
                                                    {"deviceid", udid},
                                                    {"mc", mac},
                                                    {"platform", joined(platforms)},
                                                    {"channel", "3"},
                                                    {"version", PAEnvironment::sdkVersionString()},
                                                    {"usid", joined(users)},
                                                    {"postid", joined(postIds)},
                                                    {"topic", topic ? Json(*topic) : Json()},
                                                    {"date", date}});
    return request;
}

void PulseSocialAnalytics::postShareCounts(const std::vector<PulseSocialShare>& shares,
                                           const std::string& appKey,
                                           const std::optional<std::string>& topic,
                                           Completion completion) {
    // Argument errors drop the call without invoking the completion; only the switch and service
    // checks below report back.
    if (shares.empty()) {
        platform::log("PulseSocialAnalytics: 请提供分享平台名称");
        return;
    }
    if (PAUtil::isEmptyString(appKey)) {
        platform::log("PulseSocialAnalytics: appKey 不能为空");
        return;
    }
    const std::optional<std::string> cleanTopic =
        topic ? std::optional<std::string>(PAUtil::validUTF8(*topic)) : std::nullopt;
    PulseSocialAnalytics& self = shared();
    if (!Pulse::isEnabled()) {
        platform::log("PulseSocialAnalytics: analytics is switched off; not sent");
        if (completion) {
            // Even an immediate refusal reaches the completion through the main loop, so the
            // callback runs on the main thread whatever the outcome.
            platform::MainLoop::post([completion] {
                completion(Json(), platform::HttpError{0, "analytics is switched off", false});
            });
        }
        return;
    }
    if (serviceURL().empty()) {
        platform::log("PulseSocialAnalytics: no share-statistics service is set; not sent");
        if (completion) {
            platform::MainLoop::post([completion] {
                completion(Json(), platform::HttpError{0, "no share-statistics service", false});
            });
        }
        return;
    }
    // Only the key and topic are cleaned here; each share's constructor already cleaned its own
    // fields.
    self.send(shares, PAUtil::validUTF8(appKey), cleanTopic, std::move(completion));
}

void PulseSocialAnalytics::send(std::vector<PulseSocialShare> shares, std::string appKey,
                                std::optional<std::string> topic, Completion completion) {
    // Built on the queue too: the device identifier may first have to be read from the
    // shared pasteboards' files.
    operationQueue_->addOperation([shares = std::move(shares), appKey = std::move(appKey),
                                   topic = std::move(topic), completion] {
        // Each task calls serviceURL() again when it runs, so a URL changed after queuing is the
        // one used.
        Request request = requestFor(shares, appKey, topic);
        platform::Bytes body(request.body.begin(), request.body.end());
        // Each request keeps its own callback, so overlapping reports each reach their
        // own caller.
        PulseSocialOperation operation(
            std::move(request.url), std::move(body),
            [completion](const PulseSocialOperation&, const platform::Bytes* data,
                         const std::optional<platform::HttpError>& error) {
                // The answer is parsed even when there is no completion, so a reply that is not
                // JSON is still logged.
                Json answer = parseAnswer(data);
                if (!completion) return;
                platform::MainLoop::post(
                    [completion, answer = std::move(answer), error] { completion(answer, error); });
            });
        // main() is called directly on the queue's worker thread; the local operation is destroyed
        // when this task returns.
        operation.main();
    });
}

void PulseSocialAnalytics::waitUntilIdle() {
    // Completions are posted to the main loop, so some may still be pending after this returns.
    operationQueue_->waitUntilAllOperationsAreFinished();
}
