/*
 * Shows GTK's application chooser for a content type, parented to the window, with default and
 * recommended applications listed, and launches the pick on the file URI when the dialog answers
 * OK. The URI is copied to the heap for the response handler, which frees it and destroys the
 * dialog on every response.
 */
#include "platform/webkitgtk/OpenWithChooser.h"

#include <string>

#include "platform/Log.h"

namespace platform {
namespace {

void onResponse(GtkDialog* dialog, int response, gpointer data) {
    auto* uri = static_cast<std::string*>(data);
    if (response == GTK_RESPONSE_OK) {
        if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
            // A one-element list on the stack that borrows the string's buffer, so the launch must
            // be done before the string is deleted below.
            GList uris{uri->data(), nullptr, nullptr};
            GError* error = nullptr;
            if (!g_app_info_launch_uris(app, &uris, nullptr, &error)) {
                logf("Could not launch %@: %@", g_app_info_get_name(app),
                     error ? error->message : "");
                g_clear_error(&error);
            }
            g_object_unref(app);
        }
    }
    delete uri;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

bool OpenWithChooser::presentOpenInMenu(const std::string& fileURI,
                                        const std::string& contentType) {
    if (!hasApplicationForType(contentType)) return false;
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
        parent_, GTK_DIALOG_DESTROY_WITH_PARENT, contentType.c_str());
    if (!dialog) return false;
    GtkWidget* widget = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
    gtk_app_chooser_widget_set_show_default(GTK_APP_CHOOSER_WIDGET(widget), TRUE);
    gtk_app_chooser_widget_set_show_recommended(GTK_APP_CHOOSER_WIDGET(widget), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new std::string(fileURI));
    gtk_widget_show(dialog);
    return true;
}

}  // namespace platform
