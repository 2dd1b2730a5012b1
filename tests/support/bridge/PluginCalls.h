// Calls a plugin action the way the page does (a one-call batch through the command
// queue) and reads back the answers delivered to that call's callback id.
//
// Main thread only; header-only on top of TestHost.
#pragma once

#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "support/bridge/TestHost.h"

namespace testing_support {

class PluginCalls {
  public:
    explicit PluginCalls(TestHost& host) : host_(host) {}

    // Queues the call and runs the loop until it is answered (or a short wait passes,
    // for actions that never answer); returns its callback id.
    std::string send(const std::string& service, const std::string& action,
                     platform::Json args = platform::Json::array(), double wait = 5) {
        const std::string id = service + std::to_string(++next_);
        host_.runBatch(
            platform::Json::array({platform::Json::array({id, service, action, std::move(args)})})
                .dump());
        platform::MainLoop::runUntil([&] { return !answers(id).empty(); }, wait);
        return id;
    }

    // The one answer of a call; a failed expectation when there is none.
    DeliveredResult call(const std::string& service, const std::string& action,
                         platform::Json args = platform::Json::array()) {
        const auto all = answers(send(service, action, std::move(args)));
        return all.empty() ? DeliveredResult{"<none>", -1, nullptr, false} : all.front();
    }

    std::vector<DeliveredResult> answers(const std::string& id) const {
        std::vector<DeliveredResult> out;
        for (auto& result : host_.deliveredResults())
            if (result.callbackId == id) out.push_back(result);
        return out;
    }

  private:
    TestHost& host_;
    int next_ = 0;
};

}  // namespace testing_support
