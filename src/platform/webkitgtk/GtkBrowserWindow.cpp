/*
 * Builds and drives the GTK browser window. The constructor stacks the web view, address label and
 * toolbar in one vertical box. It wires the three buttons and the window manager's close request
 * to a single handler. The setters only store flags and reapply them through updateVisibility().
 * Every press reaches the owner as a Button through the handler given to setButtonHandler. Back,
 * forward and their availability go straight to WebKit's back-forward list.
 */
#include "platform/webkitgtk/GtkBrowserWindow.h"

#include <webkit2/webkit2.h>

#include "platform/webkitgtk/WebContext.h"

namespace platform {

namespace {

// A single style sheet serves every widget styled here. Its selectors name only the hs-browser
// classes, so unclassed widgets that merely carry the provider are unaffected, unless they sit
// inside the toolbar.
constexpr const char* kStyle =
    ".hs-browser-toolbar { background-color: #000000; padding: 4px 8px; }"
    ".hs-browser-toolbar button { color: #ffffff; background: none; border: none;"
    "  box-shadow: none; text-shadow: none; }"
    ".hs-browser-toolbar button:disabled { color: #5f5f5f; }"
    ".hs-browser-toolbar spinner { color: #ffffff; }"
    ".hs-browser-address { background-color: #000000; color: #ffffff; padding: 2px 5px; }"
    ".hs-browser-close-custom { color: rgb(60, 136, 230); }";

void addStyle(GtkWidget* widget, const char* className) {
    // The provider is made once, on first use, and is never freed. It is not installed
    // screen-wide, so each widget must have it added to its own style context.
    static GtkCssProvider* css = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
        return provider;
    }();
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // With a null class name the widget only gets the sheet. That is enough for the buttons and
    // spinner, which are styled through the toolbar's class once packed inside it.
    if (className) gtk_style_context_add_class(context, className);
}

GtkWidget* toolbarButton(const char* label) {
    GtkWidget* button = gtk_button_new_with_label(label);
    addStyle(button, nullptr);
    // The buttons cannot take focus, so clicking them does not move keyboard focus there.
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

}  // namespace

GtkBrowserWindow::GtkBrowserWindow(GtkWindow* parent) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // This takes a reference of the object's own, which the destructor drops after
    // gtk_widget_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), "Browser");
    int width = 800;
    int height = 600;
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
        // With a parent, the window starts at the parent's current size; without one it stays at
        // 800 × 600.
        gtk_window_get_size(parent, &width, &height);
    }
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window_), TRUE);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);

    // The sites shown here get a context of their own: no hsfile: or other schemes of
    // the application, none of its cookies or storage.
    webView_ = std::make_unique<GtkWebView>(WebContext::browser());
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(webView_->webkitView(), &white);
    gtk_widget_set_vexpand(webView_->widget(), TRUE);

    address_ = gtk_label_new("Loading...");
    gtk_label_set_xalign(GTK_LABEL(address_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(address_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(address_), TRUE);
    addStyle(address_, "hs-browser-address");

    toolbar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addStyle(toolbar_, "hs-browser-toolbar");
    closeButton_ = toolbarButton("Done");
    // These labels are left- and right-pointing triangles for back and forward.
    backButton_ = toolbarButton("\u25C4");
    forwardButton_ = toolbarButton("\u25BA");
    spinner_ = gtk_spinner_new();
    addStyle(spinner_, nullptr);
    gtk_box_pack_start(GTK_BOX(toolbar_), closeButton_, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(toolbar_), forwardButton_, FALSE, FALSE, 0);
    // pack_end places the first packed child rightmost, so back lands to forward's left, with 20
    // pixels of padding on each side.
    gtk_box_pack_end(GTK_BOX(toolbar_), backButton_, FALSE, FALSE, 20);
    gtk_box_set_center_widget(GTK_BOX(toolbar_), spinner_);
    g_signal_connect(closeButton_, "clicked", G_CALLBACK(onButton), this);
    g_signal_connect(backButton_, "clicked", G_CALLBACK(onButton), this);
    g_signal_connect(forwardButton_, "clicked", G_CALLBACK(onButton), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);

    gtk_box_pack_start(GTK_BOX(box_), webView_->widget(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box_), address_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box_), toolbar_, FALSE, FALSE, 0);
    // show_all makes every child visible, so the disabled arrows and the flag-driven hiding must
    // be applied after it.
    gtk_widget_show_all(box_);
    gtk_widget_set_sensitive(backButton_, FALSE);
    gtk_widget_set_sensitive(forwardButton_, FALSE);
    updateVisibility();
}

GtkBrowserWindow::~GtkBrowserWindow() {
    // Disconnecting first means no signal emitted while the widgets are torn down reaches this
    // object.
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(closeButton_, this);
    g_signal_handlers_disconnect_by_data(backButton_, this);
    g_signal_handlers_disconnect_by_data(forwardButton_, this);
    // The web view's widget goes with the window, after the view's own clean-up.
    webView_.reset();
    // Destroying the window takes its children with it; the unref then releases the reference
    // taken in the constructor.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkBrowserWindow::updateVisibility() {
    // Address line just above a bottom toolbar, at the very bottom under a top one.
    gtk_box_reorder_child(GTK_BOX(box_), toolbar_, toolbarAtTop_ ? 0 : 2);
    // The three positions index the box's children. With the toolbar on top the order is toolbar,
    // web view, address; otherwise it is web view, address, toolbar.
    gtk_box_reorder_child(GTK_BOX(box_), webView_->widget(), toolbarAtTop_ ? 1 : 0);
    gtk_box_reorder_child(GTK_BOX(box_), address_, toolbarAtTop_ ? 2 : 1);
    // Hidden rows keep their place in the box, so showing them again needs no reordering.
    gtk_widget_set_visible(address_, locationVisible_);
    gtk_widget_set_visible(toolbar_, toolbarVisible_);
}

void GtkBrowserWindow::setLocationBarVisible(bool visible) {
    locationVisible_ = visible;
    updateVisibility();
}

void GtkBrowserWindow::setToolbarVisible(bool visible, bool atTop) {
    toolbarVisible_ = visible;
    toolbarAtTop_ = atTop;
    updateVisibility();
}

void GtkBrowserWindow::setCloseButtonTitle(const std::optional<std::string>& title) {
    // A missing title restores "Done" and the default colour; a given title is shown in blue
    // through the custom class.
    gtk_button_set_label(GTK_BUTTON(closeButton_), title ? title->c_str() : "Done");
    GtkStyleContext* context = gtk_widget_get_style_context(closeButton_);
    if (title) {
        gtk_style_context_add_class(context, "hs-browser-close-custom");
    } else {
        gtk_style_context_remove_class(context, "hs-browser-close-custom");
    }
    gtk_widget_set_sensitive(closeButton_, TRUE);
}

void GtkBrowserWindow::setAddressText(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(address_), text.c_str());
}

void GtkBrowserWindow::setNavigationEnabled(bool back, bool forward) {
    gtk_widget_set_sensitive(backButton_, back);
    gtk_widget_set_sensitive(forwardButton_, forward);
}

void GtkBrowserWindow::setSpinning(bool spinning) {
    spinning_ = spinning;
    if (spinning) {
        gtk_spinner_start(GTK_SPINNER(spinner_));
        gtk_widget_show(spinner_);
    } else {
        gtk_spinner_stop(GTK_SPINNER(spinner_));
        gtk_widget_hide(spinner_);
    }
}

// A desktop web view scrolls without bouncing past the page's edges.
void GtkBrowserWindow::setBounces(bool) {}

bool GtkBrowserWindow::canGoBack() const {
    return webkit_web_view_can_go_back(webView_->webkitView());
}

bool GtkBrowserWindow::canGoForward() const {
    return webkit_web_view_can_go_forward(webView_->webkitView());
}

void GtkBrowserWindow::goBack() {
    webkit_web_view_go_back(webView_->webkitView());
}

void GtkBrowserWindow::goForward() {
    webkit_web_view_go_forward(webView_->webkitView());
}

void GtkBrowserWindow::present() {
    presented_ = true;
    // The window is shown before being presented, so a hidden window is first mapped and then
    // raised.
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkBrowserWindow::dismiss() {
    presented_ = false;
    gtk_widget_hide(window_);
}

void GtkBrowserWindow::press(Button button) {
    // Without a handler, presses are dropped.
    if (handler_) handler_(button);
}

void GtkBrowserWindow::onButton(GtkButton* button, gpointer data) {
    auto* self = static_cast<GtkBrowserWindow*>(data);
    GtkWidget* widget = GTK_WIDGET(button);
    // One callback serves all three buttons and tells them apart by widget pointer.
    if (widget == self->closeButton_) {
        self->press(Button::Close);
    } else if (widget == self->backButton_) {
        self->press(Button::Back);
    } else if (widget == self->forwardButton_) {
        self->press(Button::Forward);
    }
}

gboolean GtkBrowserWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkBrowserWindow*>(data)->press(Button::Close);
    // Returning TRUE stops GTK's default handling, so the window is not destroyed; it only reports
    // Close to the owner.
    return TRUE;
}

}  // namespace platform
