/*
 * Counts the web view's main-frame start and finish callbacks in loadCount_ while moving state_
 * among Idle, WaitingForLoadStart, WaitingForLoadFinish and Cancelled. This lets the host see one
 * start and one finish or failure per top-level load. shouldStartLoad lets the host veto and then
 * arms tracking. didStartLoad raises the count, didFinishLoad lowers it until the last outstanding
 * load reports, and didFailLoad treats cancellation apart from other errors.
 */
#include "host/HSWebViewDelegate.h"

#include <algorithm>
#include <cctype>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/URLProtocol.h"

namespace {

std::string stripFragment(const std::string& url) {
    // Without "#", find returns npos and the whole URL is kept.
    return url.substr(0, url.find('#'));
}

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    // A URL without a colon gets an empty scheme, which matches none of the schemes below.
    if (colon == std::string::npos) return {};
    // Lowercased, so "HTTP:" matches "http".
    return platform::asciiLowercase(std::string_view(url).substr(0, colon));
}

}  // namespace

HSWebViewDelegate::HSWebViewDelegate(platform::WebViewDelegate* host) : host_(host) {}

bool HSWebViewDelegate::isEqualAfterStrippingFragments(const std::string& a, const std::string& b) {
    return stripFragment(a) == stripFragment(b);
}

bool HSWebViewDelegate::shouldLoadRequest(const platform::URLRequest& request) {
    const std::string scheme = lowerScheme(request.url);
    if (scheme == "mailto" || scheme == "tel") return true;
    static const char* const kLoadable[] = {"http", "https", "ftp", "file",
                                            "data", "about", "blob"};
    for (const char* known : kLoadable) {
        if (scheme == known) return true;
    }
    // A scheme of ours (served by a registered request filter) is loadable too.
    return platform::URLProtocolRegistry::protocolForRequest(request) != nullptr;
}

bool HSWebViewDelegate::shouldStartLoad(platform::WebView& view,
                                        const platform::URLRequest& request,
                                        platform::NavigationType type, bool isMainFrame) {
    // A navigation the host refuses is not tracked at all.
    if (host_ && !host_->shouldStartLoad(view, request, type, isMainFrame)) return false;

    // Frames load beside the page: they neither start nor end a page load.
    if (!isMainFrame) return shouldLoadRequest(request);

    // A fragment change inside the current document loads nothing; the same URL again is
    // a reload and starts a new load like any other navigation.
    const std::string current = view.currentURL();
    // For example, "a.html#x" against the current "a.html" is equal once stripped but differs as
    // written, so it loads nothing and the state is left alone. An exact repeat of the URL falls
    // through as a reload.
    if (isEqualAfterStrippingFragments(request.url, current) && request.url != current) {
        return true;
    }

    switch (state_) {
        case Idle:
        case PollingForLoadStart:
        case Cancelled:
            // A fresh load begins here, with the count at 0 until didStartLoad sets it to 1.
            loadCount_ = 0;
            state_ = WaitingForLoadStart;
            break;
        case WaitingForLoadFinish:
            // Another main-frame request during a load is a redirect of that same load, so state
            // and count are kept.
            if (loadCount_ != 1) {
                platform::logf("HSWebViewDelegate: Detected redirect when loadCount=%ld",
                               loadCount_);
            }
            break;
        // The earlier load never started. It is reported to the host as failed with code 1, and
        // tracking restarts for the new navigation.
        default: {
            const long found = state_;
            loadCount_ = 0;
            state_ = WaitingForLoadStart;
            const std::string message =
                platform::format("HSWebViewDelegate: Navigation started when state=%ld", found);
            platform::log(message);
            if (host_) host_->didFailLoad(view, {"HSWebViewDelegate", 1, message, request.url});
            break;
        }
    }
    return true;
}

void HSWebViewDelegate::didStartLoad(platform::WebView& view) {
    switch (state_) {
        case Idle:
            // A start without a preceding main-frame navigation is ignored.
            break;
        case WaitingForLoadStart:
            if (loadCount_ != 0) {
                platform::logf("HSWebViewDelegate: Unexpected loadCount in didStart. count=%ld",
                               loadCount_);
            }
            state_ = WaitingForLoadFinish;
            loadCount_ = 1;
            if (host_) host_->didStartLoad(view);
            break;
        case WaitingForLoadFinish:
            // Each further start needs a matching finish before the load counts as done.
            ++loadCount_;
            break;
        case Cancelled:
            // A load resumes after a cancellation. For example, count 1 becomes 0 on the cancel
            // and 1 again here, and the host is told of a start again.
            state_ = WaitingForLoadFinish;
            ++loadCount_;
            if (host_) host_->didStartLoad(view);
            break;
        default:
            platform::logf("HSWebViewDelegate: Unexpected didStart with state=%ld loadCount=%ld",
                           static_cast<long>(state_), loadCount_);
            break;
    }
}

void HSWebViewDelegate::didFinishLoad(platform::WebView& view) {
    switch (state_) {
        case WaitingForLoadStart:
            platform::log("HSWebViewDelegate: Unexpected didFinish while waiting for load start.");
            break;
        case WaitingForLoadFinish:
            // Only the last outstanding finish reports. For example, with count 3, two finishes
            // bring it to 1 and the third sets Idle and notifies the host.
            if (loadCount_ == 1) {
                state_ = Idle;
                loadCount_ = 0;
                if (host_) host_->didFinishLoad(view);
            } else {
                --loadCount_;
            }
            break;
        default:
            break;
    }
}

void HSWebViewDelegate::didFailLoad(platform::WebView& view, const platform::WebError& error) {
    switch (state_) {
        case WaitingForLoadStart:
            // Cancelled keeps the next navigation or start tracked as a continuation; other errors
            // end tracking in Idle.
            state_ = error.code == platform::kWebErrorCancelled ? Cancelled : Idle;
            if (host_) host_->didFailLoad(view, error);
            break;
        case WaitingForLoadFinish:
            if (error.code == platform::kWebErrorCancelled) {
                state_ = Cancelled;
                --loadCount_;
                if (host_) host_->didFailLoad(view, error);
                break;
            }
            // With more than one load outstanding, nothing is reported here.
            if (loadCount_ == 1) {
                state_ = Idle;
                if (host_) host_->didFailLoad(view, error);
            }
            // The count is set to -1 either way, so later finish callbacks for this load lower it
            // further and none of them reports a finish.
            loadCount_ = -1;
            break;
        default:
            break;
    }
}
