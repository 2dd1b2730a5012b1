#include "host/HSSettings.h"

#include "platform/Text.h"

// Built from the sorted, unique keys in one go: inserting them one by one into the
// ordered dictionary would search it each time, quadratic in the preferences.
HSSettings::HSSettings(const std::map<std::string, std::string>& preferences)
    : settings_(platform::Json(preferences)) {}

std::optional<platform::Json> HSSettings::settingForKey(const std::string& key) const {
    const auto found = settings_.find(platform::asciiLowercase(key));
    if (found == settings_.end()) return std::nullopt;
    return *found;
}

void HSSettings::setSetting(const platform::Json& value, const std::string& key) {
    settings_[platform::asciiLowercase(key)] = value;
}
