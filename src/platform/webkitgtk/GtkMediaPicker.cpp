#include "platform/webkitgtk/GtkMediaPicker.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/PhotoLibrary.h"

namespace platform {

namespace {

struct Pending {
    MediaPicker::Completion completion;
};

void responded(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    PickResult result;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            result.cancelled = false;
            result.file = file;
            g_free(file);
        }
    }
    g_object_unref(dialog);
    pending->completion(result);
}

}  // namespace

GtkMediaPicker::GtkMediaPicker(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool GtkMediaPicker::isSourceTypeAvailable(PickerSource source) const {
    return source != PickerSource::Camera;
}

void GtkMediaPicker::present(const PickRequest& request, Completion completion) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    const std::filesystem::path folder = folder_.empty() ? PhotoLibrary::libraryPath() : folder_;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    if (request.media != PickerMedia::Videos) gtk_file_filter_add_mime_type(filter, "image/*");
    if (request.media != PickerMedia::Pictures) gtk_file_filter_add_mime_type(filter, "video/*");
    gtk_file_filter_set_name(filter, request.media == PickerMedia::Videos ? "Videos"
                                     : request.media == PickerMedia::All  ? "Photos and videos"
                                                                          : "Photos");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    g_signal_connect(dialog, "response", G_CALLBACK(responded), new Pending{std::move(completion)});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace platform
