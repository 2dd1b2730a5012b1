/*
 * Implements the overlay layer and host-screen services over a GtkOverlay that sits above the web
 * view. Notices, images and spinners become overlay children positioned by margins, each tracked
 * in items_ as an Item keyed by id that owns its widget, pixbuf and fade timer. A top-frame user
 * script posts "show" and "hide" through the hskeyboard handler, and these become keyboard
 * will-show and will-hide notifications carrying a frame at the view's bottom. Callbacks that can
 * outlive the object, such as script messages and posted resize calls, reach it only through
 * lifeline_, which the destructor nulls.
 */
#include "platform/webkitgtk/OverlayScreen.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/webkitgtk/GtkBrowserWindow.h"
#include "platform/webkitgtk/WebContext.h"

namespace platform {

namespace {

// Tells the shell when an editable element of the top document gains focus and when
// focus has left every editable element; a move between two fields says nothing.
constexpr const char* kKeyboardWatchScript = R"JS((function () {
  if (window.top !== window || window.__hsKeyboardWatch) return;
  window.__hsKeyboardWatch = true;
  var plain = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range',
               'reset', 'submit'];
  function editable(e) {
    if (!e) return false;
    if (e.isContentEditable) return true;
    if (e.disabled || e.readOnly) return false;
    if (e.tagName === 'TEXTAREA') return true;
    if (e.tagName === 'INPUT') return plain.indexOf((e.type || 'text').toLowerCase()) < 0;
    return false;
  }
  var shown = false;
  function post(what) {
    try { window.webkit.messageHandlers.hskeyboard.postMessage(what); } catch (e) {}
  }
  document.addEventListener('focusin', function (ev) {
    if (!shown && editable(ev.target)) { shown = true; post('show'); }
  }, true);
  document.addEventListener('focusout', function () {
    setTimeout(function () {
      if (shown && !editable(document.activeElement)) { shown = false; post('hide'); }
    }, 0);
  }, true);
})();)JS";

// Share of the view's height an on-screen keyboard takes when the desktop shows one
// and the application named no height.
constexpr double kDesktopKeyboardShare = 0.4;

// Traces a closed rounded rectangle as a new sub-path, corners clockwise from the top right. The
// radius is capped at half the width and height, so a 40×20 box asked for radius 15 gets 10.
void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// Builds a layout in a Sans font of the given absolute size that wraps by word, then by character,
// and is ellipsized at the end. Each bound of the constraint is raised to at least 1, so a zero
// constraint still gives a usable layout. The caller unrefs the layout.
PangoLayout* textLayout(GtkWidget* widget, const std::string& text, double pointSize, bool bold,
                        Size constraint) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, pointSize * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, constraint.width) * PANGO_SCALE));
    pango_layout_set_height(layout,
                            static_cast<int>(std::max(1.0, constraint.height) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    return layout;
}

// Maps progress t in [0,1] through the curve: at t 0.5, EaseIn gives 0.25 and EaseOut gives 0.75.
// Any other curve is linear.
double eased(AnimationCurve curve, double t) {
    switch (curve) {
        case AnimationCurve::EaseIn:
            return t * t;
        case AnimationCurve::EaseOut:
            return 1 - (1 - t) * (1 - t);
        default:
            return t;
    }
}

// Room around a notice for its shadow.
constexpr double kShadowRoom = 10;

}  // namespace

// One overlay child. The destructor removes its fade timer, releases the pixbuf and destroys the
// widget, so dropping the unique_ptr tears it all down. done is not called there, so callers that
// need it move it out first.
struct OverlayScreen::Item {
    OverlayScreen* owner = nullptr;
    ItemId id = 0;
    enum class Kind { Notice, Image, Spinner } kind = Kind::Notice;
    GtkWidget* widget = nullptr;
    NoticeBox notice;
    GdkPixbuf* pixbuf = nullptr;
    Rect frame;
    std::function<void()> tap;
    // Id of the running fade's timeout source, or 0 when no fade runs.
    guint tick = 0;
    // Fade state: opacity moves from "from" to "to" over "seconds", timed from "start" in
    // microseconds of the monotonic clock.
    double from = 1;
    double to = 1;
    double seconds = 0;
    gint64 start = 0;
    AnimationCurve curve = AnimationCurve::Linear;
    std::function<void()> done;

    ~Item() {
        if (tick) g_source_remove(tick);
        if (pixbuf) g_object_unref(pixbuf);
        if (widget) gtk_widget_destroy(widget);
    }
};

// Registers as the web view's host screen, watches the overlay's allocation for resizes, and
// installs the keyboard watch at document start in the top frame only.
OverlayScreen::OverlayScreen(GtkWindow* window, GtkOverlay* overlay, GtkWebView& webView)
    : window_(window), overlay_(overlay), webView_(webView) {
    HostScreen::attach(&webView_, this);
    g_signal_connect(overlay_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(webView_.webkitView());
    WebKitUserScript* script =
        webkit_user_script_new(kKeyboardWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The web view goes after this object; its messages may not reach it then.
    auto life = lifeline_;
    // The handler captures the shared lifeline rather than this, so a message that arrives after
    // destruction finds nullptr and is dropped.
    webView_.addScriptMessageHandler("hskeyboard", [life](const std::string& body) {
        if (*life) (*life)->onKeyboardMessage(body);
    });
}

// Nulls the lifeline first, so posted resize calls and late keyboard messages become no-ops, then
// disconnects the overlay's signals and detaches before the items are destroyed.
OverlayScreen::~OverlayScreen() {
    *lifeline_ = nullptr;
    g_signal_handlers_disconnect_by_data(overlay_, this);
    HostScreen::detach(&webView_);
    // Completions of fades must not reach an overlay that is going.
    for (auto& [id, item] : items_) item->done = nullptr;
    items_.clear();
}

// ---- keyboard ----------------------------------------------------------------------

bool OverlayScreen::desktopScreenKeyboardEnabled() {
    static constexpr const char* kSchema = "org.gnome.desktop.a11y.applications";
    static constexpr const char* kKey = "screen-keyboard-enabled";
    // A missing schema source, schema or key all count as disabled, so g_settings_new is only
    // reached for a schema that is installed and has the key.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return false;
    bool enabled = false;
    if (g_settings_schema_has_key(schema, kKey)) {
        GSettings* settings = g_settings_new(kSchema);
        enabled = g_settings_get_boolean(settings, kKey);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return enabled;
}

// Ignores any body but "show" and "hide". A height the application set wins; otherwise the
// desktop's on-screen keyboard must be enabled, and its height is 40% of the view, so an 800 px
// tall view gives 320. A repeat of the current state posts nothing.
void OverlayScreen::onKeyboardMessage(const std::string& body) {
    const bool show = body == "show";
    if (!show && body != "hide") return;
    double height = keyboardHeight_;
    if (height <= 0) {
        if (!desktopScreenKeyboardEnabled()) return;
        height = std::round(viewSize().height * kDesktopKeyboardShare);
    }
    if (show == keyboardShown_) return;
    keyboardShown_ = show;
    const Size view = viewSize();
    // The keyboard's frame spans the view's width at its bottom: for a 600×800 view and height 320
    // it is x 0, y 480, width 600, height 320.
    Json info{{"x", 0}, {"y", view.height - height}, {"width", view.width}, {"height", height}};
    const WebView* sender = &webView_;
    NotificationCenter::defaultCenter().post(show ? kKeyboardWillShow : kKeyboardWillHide, sender,
                                             {}, std::move(info));
}

// ---- browser windows, cookies, other applications ------------------------------------

std::unique_ptr<BrowserWindow> OverlayScreen::newBrowserWindow() {
    return std::make_unique<GtkBrowserWindow>(window_);
}

// Deletes every cookie of the browser context, or only those without an expiry date when
// sessionOnly. pending starts at 1 for the listing itself, so done cannot run before the listing
// has started all of its deletions. Each deletion's completion and the end of the listing call
// finishOne, and the last of them runs done and deletes the job.
void OverlayScreen::clearCookies(bool sessionOnly, std::function<void()> done) {
    struct Job {
        WebKitCookieManager* manager;
        bool sessionOnly;
        std::function<void()> done;
        int pending = 0;
        void finishOne() {
            if (--pending == 0) {
                if (done) done();
                delete this;
            }
        }
    };
    WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(WebContext::browser());
    auto* job = new Job{manager, sessionOnly, std::move(done)};
    job->pending = 1;
    webkit_cookie_manager_get_all_cookies(
        manager, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<Job*>(data);
            GList* cookies = webkit_cookie_manager_get_all_cookies_finish(
                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            for (GList* l = cookies; l; l = l->next) {
                auto* cookie = static_cast<SoupCookie*>(l->data);
                if (!job->sessionOnly || !soup_cookie_get_expires(cookie)) {
                    ++job->pending;
                    webkit_cookie_manager_delete_cookie(
                        job->manager, cookie, nullptr,
                        [](GObject* source, GAsyncResult* result, gpointer data) {
                            webkit_cookie_manager_delete_cookie_finish(
                                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                            static_cast<Job*>(data)->finishOne();
                        },
                        job);
                }
            }
            // Frees the listed cookies after their deletions are started, then drops the listing's
            // own count, which runs done at once if nothing was deleted.
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            job->finishOne();
        },
        job);
}

// Returns false without launching when the URL has no scheme or no default application handles
// that scheme. Otherwise it returns whether the launch succeeded.
bool OverlayScreen::openInSystem(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    if (!app) return false;
    g_object_unref(app);
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

// ---- the layer -----------------------------------------------------------------------

Size OverlayScreen::viewSize() const {
    GtkWidget* widget = GTK_WIDGET(overlay_);
    const int w = gtk_widget_get_allocated_width(widget);
    const int h = gtk_widget_get_allocated_height(widget);
    // The allocation counts only once the overlay is realized and larger than 1 in each direction.
    if (gtk_widget_get_realized(widget) && w > 1 && h > 1) return {double(w), double(h)};
    // Not laid out yet: the window's size is what it will be.
    int ww = 0;
    int wh = 0;
    gtk_window_get_size(window_, &ww, &wh);
    return {double(ww), double(wh)};
}

double OverlayScreen::scale() const {
    // GTK's integer scale factor of the overlay, as device pixels per logical pixel.
    return gtk_widget_get_scale_factor(GTK_WIDGET(overlay_));
}

// Lays the text out under the constraint and returns its pixel size clipped to that constraint.
// Text too tall for the constraint is ellipsized rather than growing past it.
Size OverlayScreen::measureText(const std::string& text, double pointSize, bool bold,
                                Size constraint) const {
    PangoLayout* layout = textLayout(GTK_WIDGET(overlay_), text, pointSize, bold, constraint);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {std::min(double(w), constraint.width), std::min(double(h), constraint.height)};
}

// Reads only the file's header for its dimensions. An empty path, an unreadable file or a
// non-positive size gives nullopt.
std::optional<Size> OverlayScreen::imageSize(const std::string& path) const {
    int w = 0;
    int h = 0;
    if (path.empty() || !gdk_pixbuf_get_file_info(path.c_str(), &w, &h) || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    return Size{double(w), double(h)};
}

OverlayScreen::Item* OverlayScreen::find(ItemId id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second.get();
}

// Gives the item the next id from an increasing counter and adds its widget as an overlay child
// anchored at the top left, so margins position it. Input passes through to the web view by
// default. The item is then placed, shown and kept in items_.
OverlayLayer::ItemId OverlayScreen::add(std::unique_ptr<Item> item, Rect frame) {
    item->owner = this;
    item->id = next_++;
    GtkWidget* widget = item->widget;
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_overlay_add_overlay(overlay_, widget);
    gtk_overlay_set_overlay_pass_through(overlay_, widget, TRUE);
    place(*item, frame);
    gtk_widget_show(widget);
    const ItemId id = item->id;
    items_.emplace(id, std::move(item));
    return id;
}

// Stores the requested frame, which drawing uses, and turns it into margins and a size request.
// Notices get kShadowRoom extra width and height for the shadow drawn past the box. A spinner
// keeps the fixed size set in addSpinner. For example, a frame at x −30 with width 100 becomes
// margin 0 and width 70.
void OverlayScreen::place(Item& item, Rect frame) {
    item.frame = frame;
    double x = frame.x;
    double y = frame.y;
    double w = frame.width;
    double h = frame.height;
    if (item.kind == Item::Kind::Notice) {
        w += kShadowRoom;
        h += kShadowRoom;
    }
    // GTK places children by margins, which cannot be negative: a frame reaching past
    // the top or left edge is cut there.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    gtk_widget_set_margin_start(item.widget, static_cast<int>(std::lround(x)));
    gtk_widget_set_margin_top(item.widget, static_cast<int>(std::lround(y)));
    if (item.kind != Item::Kind::Spinner) {
        gtk_widget_set_size_request(item.widget, std::max(1, int(std::lround(w))),
                                    std::max(1, int(std::lround(h))));
    }
    gtk_widget_queue_draw(item.widget);
}

// The notice's image is loaded once here; a failed load leaves pixbuf null and the notice is drawn
// without it. Both signal handlers get the raw item pointer, which lives as long as the item and
// so its widget.
OverlayLayer::ItemId OverlayScreen::addNotice(const NoticeBox& box) {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Notice;
    item->notice = box;
    if (!box.imagePath.empty()) {
        item->pixbuf = gdk_pixbuf_new_from_file(box.imagePath.c_str(), nullptr);
    }
    item->widget = gtk_drawing_area_new();
    gtk_widget_add_events(item->widget, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(item->widget, "draw", G_CALLBACK(onDraw), item.get());
    g_signal_connect(item->widget, "button-press-event", G_CALLBACK(onPress), item.get());
    return add(std::move(item), box.frame);
}

OverlayLayer::ItemId OverlayScreen::addImage(const std::string& path, Rect frame) {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Image;
    // An empty or unloadable path leaves the item drawing nothing.
    if (!path.empty()) item->pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    item->widget = gtk_drawing_area_new();
    gtk_widget_add_events(item->widget, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(item->widget, "draw", G_CALLBACK(onDraw), item.get());
    g_signal_connect(item->widget, "button-press-event", G_CALLBACK(onPress), item.get());
    return add(std::move(item), frame);
}

OverlayLayer::ItemId OverlayScreen::addSpinner(SpinnerStyle style, Point center) {
    auto item = std::make_unique<Item>();
    item->kind = Item::Kind::Spinner;
    item->widget = gtk_spinner_new();
    // WhiteLarge is 37 px square and the other styles 20. Gray is tinted mid-grey and the others
    // white, through a CSS provider added to this spinner alone.
    const double size = style == SpinnerStyle::WhiteLarge ? 37 : 20;
    gtk_widget_set_size_request(item->widget, int(size), int(size));
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, style == SpinnerStyle::Gray ? "* { color: #7f7f7f; }" : "* { color: #ffffff; }", -1,
        nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(item->widget),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_spinner_start(GTK_SPINNER(item->widget));
    return add(std::move(item), Rect::centeredAt(center, {size, size}));
}

void OverlayScreen::setFrame(ItemId id, Rect frame) {
    // Unknown ids are ignored here and in the other setters below.
    if (Item* item = find(id)) place(*item, frame);
}

void OverlayScreen::setOpacity(ItemId id, double opacity) {
    if (Item* item = find(id)) gtk_widget_set_opacity(item->widget, opacity);
}

// Starts a fade from the current opacity, or retargets one. An unknown id runs done at once. A
// fade already in progress keeps its timer and restarts from where it is, and its old done runs
// last, after the new one is stored.
void OverlayScreen::animateOpacity(ItemId id, double opacity, double seconds, AnimationCurve curve,
                                   std::function<void()> done) {
    Item* item = find(id);
    if (!item) {
        if (done) done();
        return;
    }
    auto previous = std::move(item->done);
    item->done = std::move(done);
    item->from = gtk_widget_get_opacity(item->widget);
    item->to = opacity;
    item->seconds = std::max(0.0, seconds);
    item->curve = curve;
    item->start = g_get_monotonic_time();
    // About 60 ticks per second, with one timer per item that is reused when a fade is retargeted.
    if (!item->tick) item->tick = g_timeout_add(16, onTick, item);
    // The animation it replaces has ended, as far as its owner is concerned.
    if (previous) previous();
}

// Sets opacity by the eased share of elapsed time: a linear fade from 0.2 to 1 over 0.5 s gives
// 0.6 after 0.25 s. A duration of zero jumps straight to the target. At the end the timer id is
// cleared and done is moved out before it is called, because done may remove and destroy this
// item.
gboolean OverlayScreen::onTick(gpointer data) {
    auto* item = static_cast<Item*>(data);
    const double elapsed = double(g_get_monotonic_time() - item->start) / 1e6;
    const double t = item->seconds > 0 ? std::min(1.0, elapsed / item->seconds) : 1.0;
    gtk_widget_set_opacity(item->widget,
                           item->from + (item->to - item->from) * eased(item->curve, t));
    if (t < 1) return G_SOURCE_CONTINUE;
    item->tick = 0;
    auto done = std::move(item->done);
    item->done = nullptr;
    if (done) done();  // may remove the item
    return G_SOURCE_REMOVE;
}

void OverlayScreen::setTapHandler(ItemId id, std::function<void()> handler) {
    if (Item* item = find(id)) item->tap = std::move(handler);
}

void OverlayScreen::setBlocksInput(ItemId id, bool blocks) {
    // Blocking input turns pass-through off, so clicks stop at this child instead of reaching the
    // web view.
    if (Item* item = find(id))
        gtk_overlay_set_overlay_pass_through(overlay_, item->widget, !blocks);
}

// Erases the item and destroys its widget and timer before calling its pending done, so done finds
// the id already gone.
void OverlayScreen::remove(ItemId id) {
    const auto found = items_.find(id);
    if (found == items_.end()) return;
    std::unique_ptr<Item> item = std::move(found->second);
    items_.erase(found);
    auto done = std::move(item->done);
    item.reset();
    if (done) done();
}

void OverlayScreen::setResizeHandler(std::function<void()> handler) {
    resize_ = std::move(handler);
    // Records the current size, so that a first allocation of that same size does not fire the
    // handler.
    lastSize_ = viewSize();
}

void OverlayScreen::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<OverlayScreen*>(data);
    const Size size{double(allocation->width), double(allocation->height)};
    // Only a real change of size reaches the resize handler.
    if (size.width == self->lastSize_.width && size.height == self->lastSize_.height) return;
    self->lastSize_ = size;
    // Not inside GTK's layout pass: the handler moves overlay children.
    if (self->resize_) {
        auto life = self->lifeline_;
        MainLoop::post([life] {
            if (*life && (*life)->resize_) (*life)->resize_();
        });
    }
}

// Only a single press runs the tap, and other presses are passed on. The handler is copied before
// the call, so it outlives a setTapHandler or remove made inside it.
gboolean OverlayScreen::onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* item = static_cast<Item*>(data);
    if (event->type != GDK_BUTTON_PRESS || !item->tap) return FALSE;
    auto tap = item->tap;
    tap();
    return TRUE;
}

// Draws an image scaled to fill its frame, or a notice. A notice is drawn as shadow rings, then a
// black rounded box at the notice's alpha, then an optional image in imageFrame, then a bold white
// title and the message in their frames.
gboolean OverlayScreen::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* item = static_cast<Item*>(data);
    const double w = item->frame.width;
    const double h = item->frame.height;
    if (item->kind == Item::Kind::Image) {
        if (!item->pixbuf) return FALSE;
        const double pw = gdk_pixbuf_get_width(item->pixbuf);
        const double ph = gdk_pixbuf_get_height(item->pixbuf);
        cairo_save(cr);
        // The frame may start above or left of the view; draw from the frame's origin.
        cairo_translate(cr, std::min(0.0, item->frame.x), std::min(0.0, item->frame.y));
        cairo_scale(cr, w / pw, h / ph);
        gdk_cairo_set_source_pixbuf(cr, item->pixbuf, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
    }
    const NoticeBox& box = item->notice;
    // Shadow (offset down and right, softened by a few wider rings), then the box.
    for (int ring = 3; ring >= 1; --ring) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        roundedRectangle(cr, 4 - ring, 4 - ring, w + 2 * ring, h + 2 * ring,
                         box.cornerRadius + ring);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, box.backgroundAlpha);
    roundedRectangle(cr, 0, 0, w, h, box.cornerRadius);
    cairo_fill(cr);
    if (item->pixbuf) {
        cairo_save(cr);
        cairo_translate(cr, box.imageFrame.x, box.imageFrame.y);
        cairo_scale(cr, box.imageFrame.width / gdk_pixbuf_get_width(item->pixbuf),
                    box.imageFrame.height / gdk_pixbuf_get_height(item->pixbuf));
        gdk_cairo_set_source_pixbuf(cr, item->pixbuf, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    auto drawText = [&](const std::string& text, const Rect& frame, bool bold) {
        if (text.empty()) return;
        // One extra pixel each way keeps text that exactly fits its frame from wrapping or being
        // ellipsized through rounding.
        PangoLayout* layout =
            textLayout(widget, text, box.fontSize, bold, {frame.width + 1, frame.height + 1});
        cairo_move_to(cr, frame.x, frame.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    };
    drawText(box.title, box.titleFrame, true);
    drawText(box.message, box.messageFrame, false);
    return FALSE;
}

}  // namespace platform
