// What the collector tells the library, read from the --config file (JSON):
//
//   { "report_policy": 6, "report_interval": 90, "defcon": 0,
//     "imprint": { "codex": "1" }, "imprint_version": 1,
//     "online_params": { "any": "value" }, "last_config_time": 1765620000,
//     "oc_interval": 10 }
//
// Every key is optional. The policy, interval, throttle level and the extra "imprint"
// texts become the properties of the imprint sent with every accepted report; the online
// keys answer the configuration service's two requests. Built once at start, then
// read-only: any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "analytics/report/PTImprint.h"
#include "platform/Json.h"

class CollectorConfig {
  public:
    // No file: answers carry no imprint and the configuration is never updated.
    CollectorConfig();
    // The configuration, or why the file is unusable.
    static std::variant<CollectorConfig, std::string> load(const std::filesystem::path& file);
    // From JSON text; `stamp` (ms since 1970) dates the imprint's values and, in seconds,
    // stands for a missing "last_config_time" (so each start counts as a new configuration).
    static std::variant<CollectorConfig, std::string> fromText(const std::string& text,
                                                               std::int64_t stamp);

    // The serialised answer to an accepted upload: resp_code 1 and the imprint.
    const platform::Bytes& acceptedResponse() const { return acceptedResponse_; }
    const std::optional<PTImprint>& imprint() const { return imprint_; }

    // Answers to "/v2/get_update_time" and to "/v2/check_config_update" (given the
    // request's fields, or null when it had none).
    platform::Json updateTimeAnswer() const;
    platform::Json configUpdateAnswer(const platform::Json& request) const;

  private:
    void buildResponse();

    std::optional<PTImprint> imprint_;
    platform::Json online_ = platform::Json::object();
    platform::Bytes acceptedResponse_;
};
