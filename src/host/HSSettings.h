// The preferences of config.xml as the host keeps them: one dictionary whose keys are
// lower-cased, so every lookup ignores letter case. Plugins read the dictionary itself
// (HSCommandHost::settings()); the host reads and amends single entries.
//
// Main thread only, like the host that owns it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/Json.h"

class HSSettings {
  public:
    HSSettings() = default;
    // Keys as the configuration reader gives them: lower-cased already, sorted and unique.
    explicit HSSettings(const std::map<std::string, std::string>& preferences);

    const platform::Json& dictionary() const { return settings_; }
    std::optional<platform::Json> settingForKey(const std::string& key) const;
    void setSetting(const platform::Json& value, const std::string& key);

  private:
    platform::Json settings_ = platform::Json::object();
};
