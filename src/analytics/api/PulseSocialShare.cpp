/*
 * Builds share values from loose input. The constructor cleans every text to valid UTF-8 and keeps
 * param only when it is an object. fromJson reads a page's list one element at a time through
 * textField, and description gives the fields back under the page's key names, with userId under
 * "usid".
 */
#include "analytics/api/PulseSocialShare.h"

#include "analytics/util/PAUtil.h"
#include "platform/Log.h"

using platform::Json;

namespace {

// A missing key and a value that is not a string both give an empty text; for example {"postId":
// 7} gives postId "".
std::string textField(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

PulseSocialShare::PulseSocialShare(std::string platformType, std::string postId, std::string usid,
                                   Json param)
    : platformType(PAUtil::validUTF8(platformType)),
      postId(PAUtil::validUTF8(postId)),
      userId(PAUtil::validUTF8(usid)),
      param(param.is_object() ? PAUtil::validUTF8Dictionary(param) : Json::object()) {
    // The check runs on the cleaned name, after validUTF8.
    if (PAUtil::isEmptyString(this->platformType)) {
        platform::log("PulseSocialAnalytics: 请提供分享平台名称");
    }
}

std::vector<PulseSocialShare> PulseSocialShare::fromJson(const Json& list) {
    std::vector<PulseSocialShare> shares;
    if (!list.is_array()) return shares;
    for (const Json& element : list) {
        if (!element.is_object()) {
            platform::log(
                "PulseSocialAnalytics: the element in shares must be PulseSocialShare object!");
            // break rather than continue: nothing after the bad element is read.
            break;
        }
        auto param = element.find("param");
        // A missing param becomes an empty object; a present param of another type is emptied by
        // the constructor.
        shares.emplace_back(textField(element, "platformType"), textField(element, "postId"),
                            textField(element, "usid"),
                            param != element.end() ? *param : Json::object());
    }
    return shares;
}

Json PulseSocialShare::description() const {
    Json d = Json::object();
    if (!platformType.empty()) d["platformType"] = platformType;
    if (!postId.empty()) d["postId"] = postId;
    if (!userId.empty()) d["usid"] = userId;
    if (!param.empty()) d["param"] = param;
    return d;
}
