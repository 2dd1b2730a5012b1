/*
 * Runs a camera capture dialog. open() reserves a video file name when needed and starts a
 * CameraCapture, and builds the preview window only after that succeeds. Each reported frame
 * refreshes a scaled preview and may trigger an automatic take or cancel. A picture is written as
 * a JPEG; a video starts recording on the first press and finishes on the second. Every path ends
 * in answer(), which acts once: it stops the capture, hides the window and posts the completion to
 * the main loop.
 */
#include "platform/webkitgtk/GtkCameraWindow.h"

#include <algorithm>
#include <system_error>

#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr int kPreviewWidth = 480;
constexpr int kPreviewHeight = 360;
constexpr int kJpegQuality = 95;

// The frame's pixels as a pixbuf that borrows them: it must go before the frame.
GdkPixbuf* borrowPixels(const CameraFrame& frame) {
    // No destroy function is given, so the pixbuf frees nothing. The frame must hold 8-bit RGB
    // without alpha, in rows of stride bytes.
    return gdk_pixbuf_new_from_data(frame.pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, frame.width,
                                    frame.height, frame.stride, nullptr, nullptr);
}

}  // namespace

fs::path GtkCameraWindow::captureFile(const fs::path& folder, const std::string& extension) {
    std::error_code ec;
    // Errors are ignored here. If the folder is missing, the first name counts as free, and
    // writing to it is what fails.
    fs::create_directories(folder, ec);
    // Tries 001, 002 and so on up to 99999 (%03d widens past 999) and returns the first name that
    // does not exist. An empty path means every name is taken.
    for (int n = 1; n < 100000; ++n) {
        const fs::path file = folder / format("hs_photo_capture_%03d.%@", n, extension);
        if (!fs::exists(file, ec)) return file;
    }
    return {};
}

GtkCameraWindow::GtkCameraWindow(Options options, MediaPicker::Completion completion)
    : options_(std::move(options)), completion_(std::move(completion)) {}

GtkCameraWindow::~GtkCameraWindow() {
    capture_.reset();
    if (window_) gtk_widget_destroy(window_);
}

// When the capture cannot start, this returns false with no window and removes any reserved video
// file; the completion is not called on this path.
bool GtkCameraWindow::open(std::string* error) {
    if (options_.video) {
        videoFile_ = captureFile(options_.folder, "webm");
        if (videoFile_.empty()) {
            if (error) *error = "no free name for the video in " + options_.folder.string();
            return false;
        }
    }
    capture_ = std::make_unique<CameraCapture>(
        options_.device, options_.video ? CameraCapture::Mode::Video : CameraCapture::Mode::Picture,
        videoFile_);
    // Both callbacks hold this; the destructor resets capture_ before it destroys the window.
    capture_->onFrame = [this] { frameArrived(); };
    // Any capture error ends the dialog with only unavailable set in the result.
    capture_->onError = [this](const std::string&) {
        PickResult result;
        result.unavailable = true;
        answer(result);
    };
    if (!capture_->start(error)) {
        capture_.reset();
        std::error_code ec;
        if (!videoFile_.empty()) fs::remove(videoFile_, ec);
        return false;
    }
    // The first automatic action is due once the frame count reaches autoFrames.
    autoFramesAt_ = options_.autoFrames;

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    if (options_.parent) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), options_.parent);
        gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    preview_ = gtk_image_new();
    gtk_widget_set_size_request(preview_, kPreviewWidth, kPreviewHeight);
    gtk_box_pack_start(GTK_BOX(box), preview_, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* cancelButton = gtk_button_new_with_label("Cancel");
    takeButton_ = gtk_button_new_with_label(options_.video ? "Record" : "Take picture");
    gtk_widget_set_sensitive(takeButton_, FALSE);  // until the first frame
    gtk_container_add(GTK_CONTAINER(buttons), cancelButton);
    gtk_container_add(GTK_CONTAINER(buttons), takeButton_);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    g_signal_connect_swapped(cancelButton, "clicked",
                             G_CALLBACK(+[](GtkCameraWindow* self) { self->cancel(); }), this);
    g_signal_connect_swapped(takeButton_, "clicked",
                             G_CALLBACK(+[](GtkCameraWindow* self) { self->takePicture(); }), this);
    // Closing the window is a cancel; the window itself goes with this object.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkCameraWindow*>(self)->cancel();
                         return TRUE;
                     }),
                     this);
    gtk_widget_show_all(window_);
    return true;
}

void GtkCameraWindow::frameArrived() {
    // Frames that arrive after the answer, or once the capture has been reset, are ignored.
    if (answered_ || !capture_) return;
    const auto frame = capture_->latestFrame();
    if (!frame) return;
    gtk_widget_set_sensitive(takeButton_, TRUE);
    GdkPixbuf* whole = borrowPixels(*frame);
    // This fits the frame inside 480 × 360 and keeps its aspect. For example, 1280 × 720 gives
    // min(0.375, 0.5) = 0.375, so 480 × 270.
    const double scale = std::min(static_cast<double>(kPreviewWidth) / frame->width,
                                  static_cast<double>(kPreviewHeight) / frame->height);
    // std::max keeps each side at least 1 pixel for very thin frames.
    GdkPixbuf* shown = gdk_pixbuf_scale_simple(
        whole, std::max(1, static_cast<int>(frame->width * scale)),
        std::max(1, static_cast<int>(frame->height * scale)), GDK_INTERP_BILINEAR);
    // The borrowing pixbuf is released right after scaling, while the frame is still held.
    g_object_unref(whole);
    if (shown) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(preview_), shown);
        g_object_unref(shown);
    }
    // The action repeats every autoFrames frames: with autoFrames 30, an action at frame 30 sets
    // the next one for frame 60.
    if (options_.autoAction != AutoAction::None && capture_->frameCount() >= autoFramesAt_) {
        autoFramesAt_ = capture_->frameCount() + options_.autoFrames;
        if (options_.autoAction == AutoAction::Take) {
            takePicture();
        } else {
            cancel();
        }
    }
}

void GtkCameraWindow::takePicture() {
    if (answered_ || !capture_) return;
    if (options_.video) {
        // The first press starts recording and relabels the button. If starting fails, nothing
        // changes and the button can be pressed again.
        if (!capture_->recording()) {
            if (capture_->startRecording())
                gtk_button_set_label(GTK_BUTTON(takeButton_), "Stop recording");
            return;
        }
        // The button is disabled so a second press cannot call finishRecording again while the
        // recording closes.
        gtk_widget_set_sensitive(takeButton_, FALSE);
        capture_->finishRecording([this](bool ok) {
            PickResult result;
            if (ok) {
                result.cancelled = false;
                result.captured = true;
                // On failure the result stays as constructed, and the incomplete file is removed.
                result.file = videoFile_;
            } else {
                logf("The video %@ could not be completed", videoFile_.string());
                std::error_code ec;
                fs::remove(videoFile_, ec);
            }
            answer(result);
        });
        return;
    }
    const auto frame = capture_->latestFrame();
    if (!frame) return;
    PickResult result;
    // Each picture gets a fresh name. An empty name skips the save and is logged as "no free
    // name".
    const fs::path file = captureFile(options_.folder, "jpg");
    GdkPixbuf* pixbuf = borrowPixels(*frame);
    GError* error = nullptr;
    const std::string quality = std::to_string(kJpegQuality);
    if (!file.empty() && gdk_pixbuf_save(pixbuf, file.c_str(), "jpeg", &error, "quality",
                                         quality.c_str(), nullptr)) {
        result.cancelled = false;
        result.captured = true;
        result.file = file;
    } else {
        logf("The picture could not be written to %@: %@", file.string(),
             error ? error->message : "no free name");
        std::error_code ec;
        // A failed save may have left a partial file behind, so it is removed.
        if (!file.empty()) fs::remove(file, ec);
    }
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    answer(result);
}

void GtkCameraWindow::cancel() {
    if (answered_) return;
    if (capture_) capture_->stop();  // the recording's file is closed before it goes
    std::error_code ec;
    // On cancel, the reserved video name, or whatever the recording wrote, is removed.
    if (!videoFile_.empty()) fs::remove(videoFile_, ec);
    answer(PickResult{});
}

void GtkCameraWindow::answer(PickResult result) {
    // This guard makes the first answer win, for example over an error that arrives after a take.
    if (answered_) return;
    answered_ = true;
    if (capture_) capture_->stop();
    if (window_) gtk_widget_hide(window_);
    // completion_ is moved into the posted task, so this object no longer holds a completion
    // afterwards.
    MainLoop::post([completion = std::move(completion_), result] { completion(result); });
}

}  // namespace platform
