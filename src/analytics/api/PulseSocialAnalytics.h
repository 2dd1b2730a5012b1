// Social analytics beside Pulse: reports the app's shares to social platforms straight to
// the share-statistics service ("/share/api/<app key>/?deviceid=...&platform=..."), not
// through the engine's reports.
//
// Class operations, callable from any thread. Requests run on the instance's own queue
// (at most two at once), never on the main thread; each request's callback runs on the
// main thread with the parsed answer (a JSON value, null when the answer is not JSON) or
// the transport's error. The service's base URL ("http://" or "https://") is set with
// setServiceURL(); without one no request is made and the callback gets an error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/api/PulseSocialShare.h"
#include "platform/Json.h"
#include "platform/http/HttpTypes.h"

namespace platform {
class OperationQueue;
}

class PulseSocialAnalytics {
    friend class PulseContext;  // makes and owns the instances of one app home

  public:
    using Completion = std::function<void(const platform::Json& answer,
                                          const std::optional<platform::HttpError>& error)>;

    static PulseSocialAnalytics& shared();

    // An empty list writes "PulseSocialAnalytics: 请提供分享平台名称", an empty key
    // "PulseSocialAnalytics: appKey 不能为空", and nothing is sent; otherwise the shares
    // are reported with the topic (when given).
    static void postShareCounts(const std::vector<PulseSocialShare>& shares,
                                const std::string& appKey, const std::optional<std::string>& topic,
                                Completion completion);

    // The share-statistics service's base URL; an empty text clears it, a URL that is
    // not http or https is refused with a log line and leaves the one set before.
    static void setServiceURL(const std::string& url);
    static std::string serviceURL();

    // The report's URL and body for the shares: the base URL, "/share/api/", the key and
    // the query; the body "data=" and the shares' extra values as JSON, or empty.
    struct Request {
        std::string url;
        std::string body;
    };
    static Request requestFor(const std::vector<PulseSocialShare>& shares,
                              const std::string& appKey, const std::optional<std::string>& topic);

    // The texts of a list's elements joined with ","; nothing (with "PulseSocialAnalytics:
    // you must pass a NSArray!") for a value that is not a list.
    static std::optional<std::string> convertArrayToString(const platform::Json& list);

    // Blocks until every queued request has finished (tests).
    void waitUntilIdle();

  private:
    PulseSocialAnalytics();
    void send(std::vector<PulseSocialShare> shares, std::string appKey,
              std::optional<std::string> topic, Completion completion);

    std::shared_ptr<platform::OperationQueue> operationQueue_;
};
