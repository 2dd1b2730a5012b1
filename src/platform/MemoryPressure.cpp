/*
 * Forwards GIO memory-monitor low-memory warnings to one replaceable handler, ignoring the warning
 * level.
 */
#include "platform/MemoryPressure.h"

#include <gio/gio.h>

#include "platform/MainLoop.h"

namespace platform {

namespace {

std::function<void()>& handler() {
    static std::function<void()> current;
    return current;
}

void onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) {
    if (handler()) handler()();
}

}  // namespace

void MemoryPressure::onLowMemory(std::function<void()> newHandler) {
    assertMainThread();
    handler() = std::move(newHandler);
    // The monitor is the process's for good: connected once, never released.
    static const bool connected = [] {
        GMemoryMonitor* monitor = g_memory_monitor_dup_default();
        if (!monitor) return false;
        g_signal_connect(monitor, "low-memory-warning", G_CALLBACK(onWarning), nullptr);
        return true;
    }();
    (void)connected;
}

}  // namespace platform
