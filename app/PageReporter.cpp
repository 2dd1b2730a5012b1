/*
 * Waits for a page load, then asks the web view for the page's report at once and every 50 ms
 * until a string arrives or the timeout fires; either way, finish calls done once with the status.
 * Answers come back asynchronously through a shared lifeline pointer rather than this.
 */
#include "PageReporter.h"

#include <cstdio>

#include "bridge/HSNotifications.h"
#include "platform/Format.h"

PageReporter::PageReporter(platform::WebView& view, std::string reportScript, double timeoutSeconds,
                           std::function<void(int)> done)
    : view_(view),
      probe_(probeScript(reportScript)),
      done_(std::move(done)),
      lifeline_(std::make_shared<PageReporter*>(this)) {
    pageLoaded_ = platform::NotificationCenter::defaultCenter().addObserver(
        kHSPageDidLoadNotification, &view_, [this](const platform::Notification&) {
            // Later page loads do not start a second poll timer.
            if (pollTimer_ == 0 && !finished_) {
                pollTimer_ = platform::MainLoop::repeat(0.05, [this] { poll(); });
                poll();
            }
        });
    // The timeout counts from construction, not from the page load.
    timeoutTimer_ = platform::MainLoop::postAfter(timeoutSeconds, [this, timeoutSeconds] {
        timeoutTimer_ = 0;
        std::fprintf(stderr, "hybridshell: the page did not report within %g s\n", timeoutSeconds);
        finish(3);
    });
}

// Clearing the lifeline makes answers still in flight return without touching the destroyed
// object.
PageReporter::~PageReporter() {
    *lifeline_ = nullptr;
    platform::NotificationCenter::defaultCenter().removeObserver(pageLoaded_);
    if (pollTimer_) platform::MainLoop::cancel(pollTimer_);
    if (timeoutTimer_) platform::MainLoop::cancel(timeoutTimer_);
}

// The "R" prefix tells an empty-string report ("R") apart from no report yet (""); for example,
// "ok" comes back as "Rok".
std::string PageReporter::probeScript(const std::string& expression) {
    return platform::format(
        "(function(){try{var r=(%@);return typeof r==='string'?'R'+r:'';}catch(e){return '';}})()",
        expression);
}

void PageReporter::poll() {
    // Only one evaluation is outstanding at a time, so slow answers do not pile up.
    if (asking_ || finished_) return;
    asking_ = true;
    view_.evaluateScript(probe_, [life = lifeline_](const std::string& answer) {
        PageReporter* self = *life;
        if (!self) return;
        self->asking_ = false;
        if (self->finished_ || answer.empty() || answer[0] != 'R') return;
        std::fwrite(answer.data() + 1, 1, answer.size() - 1, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        self->finish(0);
    });
}

// Only the first call counts, so a timeout after the report, or a second answer, cannot call done
// again.
void PageReporter::finish(int status) {
    if (finished_) return;
    finished_ = true;
    if (pollTimer_) platform::MainLoop::cancel(pollTimer_);
    pollTimer_ = 0;
    if (done_) done_(status);
}
