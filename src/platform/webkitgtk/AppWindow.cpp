/*
 * Turns GTK window signals into the application's life-cycle notifications, with three flags
 * (active, background, terminated) filtering repeats: each setter posts only on a real change and
 * nothing after termination. Focus drives active, iconify drives background, and the delete event
 * or the end of run() drives a single termination. The send helpers build the same GDK events a
 * window manager would, so tests go through the real signal handlers.
 */
#include "platform/webkitgtk/AppWindow.h"

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

namespace platform {

bool AppWindow::initialize(int* argc, char*** argv) {
    // The function-local static makes gtk_init_check run only on the first call; later calls
    // return that first result and ignore their arguments.
    static bool ok = gtk_init_check(argc, argv);
    return ok;
}

AppWindow::AppWindow(const std::string& title, int width, int height)
    : closeHandler_([] { MainLoop::quit(); }) {
    assertMainThread();
    initialize();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference of this object's own, released by the destructor after gtk_widget_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    webView_ = std::make_unique<GtkWebView>();
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), webView_->widget());
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    screen_ = std::make_unique<OverlayScreen>(GTK_WINDOW(window_), GTK_OVERLAY(overlay_), *webView_);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
}

AppWindow::~AppWindow() {
    // Disconnected first so that destroying the window cannot call the handlers on a
    // half-destroyed object; the overlay screen goes before the web view it was built with.
    g_signal_handlers_disconnect_by_data(window_, this);
    screen_.reset();
    webView_.reset();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void AppWindow::show() {
    gtk_widget_show_all(window_);
}

void AppWindow::run() {
    MainLoop::run();
    // However the loop ended (the window closed, a report done, a signal), the
    // application is told it terminates, once, so that its last writes and clean-up run.
    terminate();
}

void AppWindow::terminate() {
    if (terminated_) return;
    // Resigns active before the terminate flag is set, since setActive ignores every call once
    // terminated_ is true.
    setActive(false);
    terminated_ = true;
    NotificationCenter::defaultCenter().post(kApplicationWillTerminate, this);
}

void AppWindow::quit() {
    MainLoop::quit();
}

void AppWindow::setActive(bool active) {
    // Dropping repeats keeps the notifications paired: two focus-ins post did become active once.
    if (active == active_ || terminated_) return;
    active_ = active;
    NotificationCenter::defaultCenter().post(
        active ? kApplicationDidBecomeActive : kApplicationWillResignActive, this);
}

void AppWindow::setBackground(bool background) {
    if (background == background_ || terminated_) return;
    background_ = background;
    // A minimised application has lost the user first, and comes back before it is
    // active again, as a phone's application does.
    if (background) setActive(false);
    NotificationCenter::defaultCenter().post(
        background ? kApplicationDidEnterBackground : kApplicationWillEnterForeground, this);
}

gboolean AppWindow::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    // A focus gained while minimised does not make the application active; it stays inactive until
    // a focus-in after the restore.
    if (!self->background_) self->setActive(true);
    return FALSE;
}

gboolean AppWindow::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<AppWindow*>(data)->setActive(false);
    return FALSE;
}

gboolean AppWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    // Only changes to the iconified bit matter; maximise or fullscreen changes leave the
    // background state alone.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        self->setBackground(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    }
    return FALSE;
}

gboolean AppWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    // A second delete after termination does nothing, so the close handler runs at most once.
    if (!self->terminated_) {
        self->terminate();
        if (self->closeHandler_) self->closeHandler_();
    }
    // The window stays until its owner destroys it.
    return TRUE;
}

void AppWindow::sendFocusChange(bool in) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return;  // never shown
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    // Freeing the event releases its window, hence the extra reference.
    event->focus_change.window = GDK_WINDOW(g_object_ref(gdkWindow));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in;
    gtk_widget_send_focus_change(window_, event);
    gdk_event_free(event);
}

void AppWindow::sendWindowState(bool iconified) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (!gdkWindow) return;
    GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
    event->window_state.window = GDK_WINDOW(g_object_ref(gdkWindow));
    event->window_state.send_event = TRUE;
    event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    event->window_state.new_window_state =
        iconified ? GDK_WINDOW_STATE_ICONIFIED : static_cast<GdkWindowState>(0);
    // Dispatched through GTK's main event handling so it reaches onWindowState as a window
    // manager's event would.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void AppWindow::focusIn() {
    sendFocusChange(true);
}

void AppWindow::focusOut() {
    sendFocusChange(false);
}

void AppWindow::minimize() {
    gtk_window_iconify(GTK_WINDOW(window_));
    sendWindowState(true);
}

void AppWindow::restore() {
    gtk_window_deiconify(GTK_WINDOW(window_));
    sendWindowState(false);
}

void AppWindow::close() {
    gtk_window_close(GTK_WINDOW(window_));
}

}  // namespace platform
