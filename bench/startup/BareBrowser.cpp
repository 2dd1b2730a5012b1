/*
 * Loads one URI in a minimal WebKitGTK window, evaluates an expression once the load finishes,
 * prints its string value and leaves the GTK main loop. runBareBrowser builds the window and view,
 * hooks the load-changed and load-failed signals to callbacks that share one Bare record, and
 * blocks in gtk_main until the evaluation callback or the failure callback quits it. It then
 * destroys the window and returns the status those callbacks left, 0 unless one of them set 3.
 */
#include "BareBrowser.h"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// Passed to every callback as user data; it can live on runBareBrowser's stack because gtk_main
// only returns after a callback has quit.
struct Bare {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string expression;
    int status = 0;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* bare = static_cast<Bare*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // A null value comes with a filled GError, whose message goes to stderr before the status
    // becomes 3.
    if (value) {
        char* text = jsc_value_to_string(value);
        std::printf("%s\n", text);
        std::fflush(stdout);
        g_free(text);
        g_object_unref(value);
    } else {
        std::fprintf(stderr, "bare: %s\n", error->message);
        g_error_free(error);
        bare->status = 3;
    }
    gtk_main_quit();
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only the finished stage starts evaluation; the earlier load events pass through unused.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* bare = static_cast<Bare*>(data);
    webkit_web_view_evaluate_javascript(view, bare->expression.c_str(),
                                        static_cast<gssize>(bare->expression.size()), nullptr,
                                        nullptr, nullptr, onEvaluated, bare);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    std::fprintf(stderr, "bare: cannot load %s: %s\n", uri, error->message);
    static_cast<Bare*>(data)->status = 3;
    gtk_main_quit();
    // TRUE marks the failure as handled, so no further handlers run for it.
    return TRUE;
}

}  // namespace

int runBareBrowser(const std::string& uri, const std::string& expression) {
    // Fails when there is no display; 2 keeps that apart from a failed load, which gives 3.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare: cannot open a display\n");
        return 2;
    }
    Bare bare;
    bare.expression = expression;
    bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(bare.window), 800, 600);
    bare.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(bare.view));
    g_signal_connect(bare.view, "load-changed", G_CALLBACK(onLoadChanged), &bare);
    g_signal_connect(bare.view, "load-failed", G_CALLBACK(onLoadFailed), &bare);
    webkit_web_view_load_uri(bare.view, uri.c_str());
    gtk_widget_show_all(bare.window);
    gtk_main();
    gtk_widget_destroy(bare.window);
    return bare.status;
}
