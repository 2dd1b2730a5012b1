// One share-statistics request: POST with the body when there is one, else GET, giving
// up after 10 s without progress. The answer's status and bytes, or the failure, go to
// the finish function.
//
// Made on any thread; main() runs on the social queue's thread and blocks it for the
// exchange (never the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/http/HttpTypes.h"

class PulseSocialOperation {
  public:
    // (operation, received bytes or nothing, error or nothing)
    using Finish = std::function<void(const PulseSocialOperation&, const platform::Bytes*,
                                      const std::optional<platform::HttpError>&)>;

    PulseSocialOperation(std::string requestString, platform::Bytes postData, Finish finish);

    void main();

    std::int64_t tag = 0;
    std::int64_t statusCode = 0;
    std::string requestString;
    platform::Bytes receivedData;
    platform::Bytes postData;

  private:
    Finish finish_;
};
