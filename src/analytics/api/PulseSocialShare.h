// One share of the app's content to a social platform, as the share-statistics report
// counts it: the platform's name, the shared post's id, the user's id there and extra
// values. Plain value; any thread.
#pragma once

#include <string>

#include "platform/Json.h"

class PulseSocialShare {
  public:
    // An empty platform name writes "PulseSocialAnalytics: 请提供分享平台名称" (the share
    // is still made).
    PulseSocialShare(std::string platformType, std::string postId = {}, std::string usid = {},
                     platform::Json param = platform::Json::object());

    // Shares from a page's list of {platformType, postId, usid, param} objects. An element
    // that is not an object ends the list with "PulseSocialAnalytics: the element in
    // shares must be PulseSocialShare object!"; the shares before it are kept. Text
    // fields of another type count as missing.
    static std::vector<PulseSocialShare> fromJson(const platform::Json& list);

    // The present fields under "platformType", "postId", "usid" and "param".
    platform::Json description() const;

    std::string platformType;
    std::string postId;
    std::string userId;
    platform::Json param;  // an object; empty when there are no extra values
};
