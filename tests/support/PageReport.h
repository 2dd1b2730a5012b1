// Waits for what a page in a real web view reports, for end-to-end tests and benchmarks
// that run the host in a window. Main thread; runs the main loop while it waits.
#pragma once

#include <memory>
#include <string>

#include "platform/MainLoop.h"
#include "platform/WebView.h"

namespace testing_support {

// Evaluates `probe` again and again, one evaluation at a time, until it answers a text
// that starts with 'R'; returns the rest of that text, or "" when `seconds` pass first.
// Returns only once the last evaluation has finished, so the view may go away at once.
inline std::string waitForPageReport(platform::WebView& view, const std::string& probe,
                                     double seconds) {
    auto report = std::make_shared<std::string>();
    auto asking = std::make_shared<bool>(false);
    platform::MainLoop::runUntil(
        [&] {
            if (!report->empty()) return true;
            if (!*asking) {
                *asking = true;
                view.evaluateScript(probe, [report, asking](const std::string& answer) {
                    *asking = false;
                    if (!answer.empty() && answer[0] == 'R') *report = answer.substr(1);
                });
            }
            return false;
        },
        seconds);
    platform::MainLoop::runUntil([&] { return !*asking; }, 5);
    return *report;
}

}  // namespace testing_support
