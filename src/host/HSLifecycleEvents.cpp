/*
 * Links the application's life cycle to the host's page and folders. The constructor registers
 * seven observers on the default notification center, all owned by this object, and the destructor
 * removes them by that owner. Four observers come from the kPageEvents table, and each evaluates
 * that row's script through the command delegate. The others empty the temporary folder on
 * termination and forward memory warnings and the page-loaded notification to the host's handlers.
 */
#include "host/HSLifecycleEvents.h"

#include <filesystem>
#include <system_error>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSNotifications.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"

namespace {

// One row per life-cycle notification: the notification observed and the document event script it
// triggers.
struct PageEvent {
    const char* notification;
    const char* script;
    // Leaving the foreground must reach the page before the application stops running,
    // so those two are evaluated at once; the others wait for the next main-loop pass.
    bool immediate;
};

constexpr PageEvent kPageEvents[] = {
    {platform::kApplicationWillResignActive, "hybrid.fireDocumentEvent('resign');", true},
    {platform::kApplicationDidEnterBackground, "hybrid.fireDocumentEvent('pause', null, true);",
     true},
    {platform::kApplicationWillEnterForeground, "hybrid.fireDocumentEvent('resume');", false},
    {platform::kApplicationDidBecomeActive, "hybrid.fireDocumentEvent('active');", false},
};

}  // namespace

HSLifecycleEvents::HSLifecycleEvents(HSCommandDelegate& delegate, Handler onMemoryWarning,
                                     Handler onPageDidLoad) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const PageEvent& event : kPageEvents) {
        center.addObserver(
            event.notification, nullptr,
            [&delegate, event](const platform::Notification&) {
                if (event.immediate) {
                    delegate.evalJs(event.script, false);
                } else {
                    delegate.evalJs(event.script);
                }
            },
            this);
    }
    // This observer captures nothing and only calls the static cleanup.
    center.addObserver(
        platform::kApplicationWillTerminate, nullptr,
        [](const platform::Notification&) { deleteTemporaryFiles(); }, this);
    // The host's handlers are moved in and called directly by the notification center.
    center.addObserver(platform::kApplicationDidReceiveMemoryWarning, nullptr,
                       std::move(onMemoryWarning), this);
    center.addObserver(kHSPageDidLoadNotification, nullptr, std::move(onPageDidLoad), this);
}

HSLifecycleEvents::~HSLifecycleEvents() {
    // Removing by owner drops all seven observers at once, so none can reach the delegate after
    // this object is gone.
    platform::NotificationCenter::defaultCenter().removeOwner(this);
}

void HSLifecycleEvents::deleteTemporaryFiles() {
    // With the error_code overload, a missing or unreadable folder leaves the iterator empty
    // instead of throwing, and nothing is logged for it.
    std::error_code ec;
    const auto tmp = platform::AppFolders::tmpPath();
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
        // Each entry has its own error code, so one failed removal is logged without stopping the
        // rest.
        std::error_code removeError;
        std::filesystem::remove_all(entry.path(), removeError);
        if (removeError) {
            platform::logf("Failed to delete: %@ (error: %@)", entry.path().string(),
                           removeError.message());
        }
    }
}
