// Report mode of the shell: once the host's page has loaded, reads the page's report (by
// default the global string window.hybridReport) every 50 ms, prints it on stdout and
// ends the run; gives up after a timeout.
//
// Main thread only. The page's answers arrive asynchronously; the reporter must outlive
// the main loop's run (answers after it is gone are dropped).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

class PageReporter {
  public:
    // done gets the exit status: 0 after printing the report, 3 on timeout.
    PageReporter(platform::WebView& view, std::string reportScript, double timeoutSeconds,
                 std::function<void(int status)> done);
    ~PageReporter();
    PageReporter(const PageReporter&) = delete;
    PageReporter& operator=(const PageReporter&) = delete;

    // The script that reads the report: "R" and the text once the expression is a
    // string, "" before.
    static std::string probeScript(const std::string& expression);

  private:
    void poll();
    void finish(int status);

    platform::WebView& view_;
    std::string probe_;
    std::function<void(int)> done_;
    platform::NotificationCenter::Token pageLoaded_ = 0;
    platform::MainLoop::TimerId pollTimer_ = 0;
    platform::MainLoop::TimerId timeoutTimer_ = 0;
    bool asking_ = false;
    bool finished_ = false;
    std::shared_ptr<PageReporter*> lifeline_;
};
