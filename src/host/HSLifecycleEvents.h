// Turns the application's life-cycle notifications into document events of the host's
// page ("resign", "pause", "resume", "active", through the command delegate), empties the
// temporary folder when the application terminates, and passes memory warnings and the
// page-loaded notification on to the host.
//
// Main thread only. Observes from construction to destruction; the command delegate
// must outlive it.
#pragma once

#include <functional>

#include "platform/NotificationCenter.h"

class HSCommandDelegate;

class HSLifecycleEvents {
  public:
    using Handler = std::function<void(const platform::Notification& notification)>;

    HSLifecycleEvents(HSCommandDelegate& delegate, Handler onMemoryWarning, Handler onPageDidLoad);
    ~HSLifecycleEvents();
    HSLifecycleEvents(const HSLifecycleEvents&) = delete;
    HSLifecycleEvents& operator=(const HSLifecycleEvents&) = delete;

    // Deletes every item under the temporary folder; each failure is logged.
    static void deleteTemporaryFiles();
};
