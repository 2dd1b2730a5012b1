// The camera's capture window: a small window over the application's window with the
// live picture, a "Take picture" button ("Record", then "Stop recording", for videos)
// and "Cancel". A picture is the latest frame saved as a JPEG file, a video the
// recording in a WebM file, both in the folder given (tmp/hs_photo_capture_NNN.*, which
// the camera plugin's cleanup removes). The window answers once: with the file, a
// cancel, or "unavailable" when the camera cannot be opened or goes away.
//
// Main thread. The answer arrives on a later main-loop pass, so its receiver may
// destroy the window.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/media/CameraDevice.h"
#include "platform/media/MediaPicker.h"
#include "platform/webkitgtk/CameraCapture.h"

namespace platform {

class GtkCameraWindow {
  public:
    // For tests and demonstrations: which button presses itself once the preview has
    // shown `autoFrames` frames (for videos, "Take" records that many frames more).
    enum class AutoAction { None, Take, Cancel };

    struct Options {
        CameraDevice device;
        bool video = false;
        std::filesystem::path folder;  // where the picture or video is written
        GtkWindow* parent = nullptr;   // the window it stands over; may be null
        std::string title = "Camera";
        AutoAction autoAction = AutoAction::None;
        int autoFrames = 10;
    };

    GtkCameraWindow(Options options, MediaPicker::Completion completion);
    ~GtkCameraWindow();
    GtkCameraWindow(const GtkCameraWindow&) = delete;
    GtkCameraWindow& operator=(const GtkCameraWindow&) = delete;

    // Starts the camera and shows the window; false (with the reason, and no answer)
    // when the camera cannot be started.
    bool open(std::string* error);

    // The buttons.
    void takePicture();
    void cancel();

    GtkWidget* window() const { return window_; }
    GtkWidget* preview() const { return preview_; }
    int frames() const { return capture_ ? capture_->frameCount() : 0; }

    // A free name folder/hs_photo_capture_NNN.<extension>, counting from 001.
    static std::filesystem::path captureFile(const std::filesystem::path& folder,
                                             const std::string& extension);

  private:
    void frameArrived();
    void answer(PickResult result);

    Options options_;
    MediaPicker::Completion completion_;
    std::unique_ptr<CameraCapture> capture_;
    std::filesystem::path videoFile_;
    GtkWidget* window_ = nullptr;
    GtkWidget* preview_ = nullptr;
    GtkWidget* takeButton_ = nullptr;
    int autoFramesAt_ = 0;  // the frame count the automatic press waits for
    bool answered_ = false;
};

}  // namespace platform
