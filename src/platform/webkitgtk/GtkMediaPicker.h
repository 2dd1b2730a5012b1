// The system's picture picker: for the photo-library sources a GTK file chooser over
// the photo library's folder, filtered by media type; for the camera source the capture
// window (GtkCameraWindow) on a V4L2 camera, when the machine has one. The cameras are
// listed at each call, so a camera plugged in later counts; a lister given instead
// (the test pattern, or none) replaces the machine's.
//
// Main thread; the answer arrives there when the chooser or the window closes.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/MediaPicker.h"
#include "platform/webkitgtk/GtkCameraWindow.h"

namespace platform {

class GtkMediaPicker : public MediaPicker {
  public:
    using CameraLister = std::function<std::vector<CameraDevice>()>;

    // folder: where the chooser opens; empty means the photo library's folder.
    // parent: the window the chooser and the capture window stand over (may be null;
    // it must outlive the picker).
    explicit GtkMediaPicker(std::filesystem::path folder = {}, GtkWindow* parent = nullptr);
    ~GtkMediaPicker() override;

    bool isSourceTypeAvailable(PickerSource source) const override;
    void present(const PickRequest& request, Completion completion) override;

    void setCameraLister(CameraLister lister) { cameras_ = std::move(lister); }
    // The capture window's automatic press (tests and demonstrations).
    void setCameraAutoAction(GtkCameraWindow::AutoAction action, int frames = 10) {
        autoAction_ = action;
        autoFrames_ = frames;
    }
    // The open capture window, if any.
    GtkCameraWindow* cameraWindow() const { return camera_.get(); }

  private:
    void presentCamera(const PickRequest& request, Completion completion);

    std::filesystem::path folder_;
    GtkWindow* parent_;
    CameraLister cameras_;
    GtkCameraWindow::AutoAction autoAction_ = GtkCameraWindow::AutoAction::None;
    int autoFrames_ = 10;
    std::unique_ptr<GtkCameraWindow> camera_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
