#include "bridge/HSJSONSerializing.h"

#include "platform/Log.h"

std::optional<std::string> hs_JSONString(const platform::Json& value) {
    try {
        if (value.is_object()) return value.dump(2);
        return value.dump();
    } catch (const platform::Json::exception& e) {
        platform::logf(value.is_object() ? "NSDictionary JSONString error: %@"
                                         : "NSArray JSONString error: %@",
                       e.what());
        return std::nullopt;
    }
}

namespace {

std::optional<platform::Json> parse(std::string_view text, bool allowFragment) {
    platform::Json value;
    try {
        value = platform::Json::parse(text);
    } catch (const platform::Json::exception& e) {
        platform::logf("NSString JSONObject error: %@", e.what());
        return std::nullopt;
    }
    if (!allowFragment && !value.is_array() && !value.is_object()) {
        platform::logf("NSString JSONObject error: %@",
                       "JSON text did not start with array or object");
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<platform::Json> hs_JSONObject(std::string_view text) {
    return parse(text, false);
}

std::optional<platform::Json> hs_JSONFragment(std::string_view text) {
    return parse(text, true);
}
