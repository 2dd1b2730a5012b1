/*
 * Shows one of two pickers and answers through the caller's completion once it closes. For the
 * photo-library sources a native GTK file chooser is opened modally and filtered by media type,
 * and its response handler turns the chosen file into a PickResult. For the camera source a
 * capture window is built from the chosen camera device and kept in camera_. That window's answer
 * clears camera_ before passing the result on. A camera that cannot be found or opened is reported
 * as unavailable on a later main-loop pass, so the caller never receives its answer while still
 * inside present().
 */
#include "platform/webkitgtk/GtkMediaPicker.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PhotoLibrary.h"
#include "platform/webkitgtk/CameraCapture.h"

namespace platform {

namespace {

// Heap-allocated per dialog and handed to the "response" signal; responded() takes ownership and
// deletes it.
struct Pending {
    MediaPicker::Completion completion;
};

// Unless the dialog was accepted and yields a filename, the result stays as default-constructed.
// The dialog reference from gtk_file_chooser_native_new is dropped here, before the completion
// runs.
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

// By default the cameras come from CameraCapture::listCameras, called again on every query.
GtkMediaPicker::GtkMediaPicker(std::filesystem::path folder, GtkWindow* parent)
    : folder_(std::move(folder)), parent_(parent), cameras_(&CameraCapture::listCameras) {}

// In-flight camera answers hold a weak_ptr to alive_; releasing it here makes them return early
// instead of touching this destroyed picker.
GtkMediaPicker::~GtkMediaPicker() {
    *alive_ = false;
}

// Photo-library sources always count as available; the camera only when the lister returns at
// least one device at this moment.
bool GtkMediaPicker::isSourceTypeAvailable(PickerSource source) const {
    return source != PickerSource::Camera || !cameras_().empty();
}

void GtkMediaPicker::presentCamera(const PickRequest& request, Completion completion) {
    const auto device = selectCamera(cameras_(), request.cameraDirection);
    GtkCameraWindow::Options options;
    if (device) options.device = *device;
    options.video = request.media == PickerMedia::Videos;
    options.folder = AppFolders::tmpPath().lexically_normal();
    options.parent = parent_;
    options.title = options.video ? "Record a video" : "Take a picture";
    options.autoAction = autoAction_;
    options.autoFrames = autoFrames_;
    // The window's address is known only after it is built, so the completion reads it through
    // this shared cell, filled in just below.
    std::weak_ptr<bool> alive = alive_;
    auto self = std::make_shared<GtkCameraWindow*>(nullptr);
    auto window = std::make_unique<GtkCameraWindow>(
        options, [this, alive, self, completion](const PickResult& result) {
            // The picker may already be destroyed; then neither camera_ nor the caller's
            // completion is touched.
            if (alive.expired()) return;
            // The window posted this answer and is done: it goes now.
            if (camera_.get() == *self) camera_.reset();
            completion(result);
        });
    *self = window.get();
    // Stays "no camera" when no device was selected, because the short-circuit below then skips
    // open().
    std::string error = "no camera";
    // open() gives no answer when it fails, so this posted "unavailable" result is the only one;
    // the unopened window is destroyed on return.
    if (!device || !window->open(&error)) {
        logf("The camera could not be opened: %@", error);
        PickResult result;
        result.unavailable = true;
        MainLoop::post([completion, result] { completion(result); });
        return;
    }
    // A window left from an earlier call goes; its answer is no longer awaited.
    camera_ = std::move(window);
}

void GtkMediaPicker::present(const PickRequest& request, Completion completion) {
    if (request.source == PickerSource::Camera)
        return presentCamera(request, std::move(completion));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    // An empty folder_ falls back to the photo library's folder.
    const std::filesystem::path folder = folder_.empty() ? PhotoLibrary::libraryPath() : folder_;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    // Pictures get only the image filter, Videos only the video filter, and any other media value
    // gets both.
    if (request.media != PickerMedia::Videos) gtk_file_filter_add_mime_type(filter, "image/*");
    if (request.media != PickerMedia::Pictures) gtk_file_filter_add_mime_type(filter, "video/*");
    gtk_file_filter_set_name(filter, request.media == PickerMedia::Videos ? "Videos"
                                     : request.media == PickerMedia::All  ? "Photos and videos"
                                                                          : "Photos");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    // The Pending is freed in responded(), together with the dialog reference.
    g_signal_connect(dialog, "response", G_CALLBACK(responded), new Pending{std::move(completion)});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace platform
