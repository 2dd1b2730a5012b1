/*
 * Keeps the primary monitor's pixel size cached for other threads. The constructor reads it once,
 * then reads it again whenever the default GdkScreen reports a monitor or size change. Readers
 * take the cached value under the mutex.
 */
#include "platform/webkitgtk/GdkMainScreen.h"

namespace platform {

GdkMainScreen::GdkMainScreen() {
    // The first reading happens before the screen check, so there is a size even when no default
    // screen exists.
    refresh();
    screen_ = gdk_screen_get_default();
    if (!screen_) return;
    g_object_ref(screen_);
    // RandR changes (a monitor plugged in, a new mode or scale) arrive as these two.
    monitorsChanged_ =
        g_signal_connect(screen_, "monitors-changed", G_CALLBACK(onMonitorsChanged), this);
    sizeChanged_ = g_signal_connect(screen_, "size-changed", G_CALLBACK(onMonitorsChanged), this);
}

GdkMainScreen::~GdkMainScreen() {
    // When the constructor found no screen it connected nothing and took no reference, so there is
    // nothing to undo.
    if (!screen_) return;
    g_signal_handler_disconnect(screen_, monitorsChanged_);
    g_signal_handler_disconnect(screen_, sizeChanged_);
    g_object_unref(screen_);
}

PixelSize GdkMainScreen::readPrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return {};
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // Geometry is in logical units, so it is multiplied by the scale. For example, 1920 × 1080 at
    // scale 2 gives 3840 × 2160.
    return {geometry.width * scale, geometry.height * scale};
}

PixelSize GdkMainScreen::pixelSize() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void GdkMainScreen::onMonitorsChanged(GdkScreen*, gpointer self) {
    static_cast<GdkMainScreen*>(self)->refresh();
}

void GdkMainScreen::refresh() {
    // GDK is read outside the lock, so threads waiting in pixelSize() never wait on GDK calls.
    const PixelSize size = readPrimaryMonitor();
    std::lock_guard lock(mutex_);
    size_ = size;
}

}  // namespace platform
