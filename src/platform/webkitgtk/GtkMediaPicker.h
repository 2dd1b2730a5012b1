// The system's picture picker: a GTK file chooser over the photo library's folder,
// filtered by media type. There is no camera capture: the
// camera source counts as unavailable.
//
// Main thread; the answer arrives there when the chooser closes.
#pragma once

#include <filesystem>

#include "platform/media/MediaPicker.h"

namespace platform {

class GtkMediaPicker : public MediaPicker {
  public:
    // folder: where the chooser opens; empty means the photo library's folder.
    explicit GtkMediaPicker(std::filesystem::path folder = {});

    bool isSourceTypeAvailable(PickerSource source) const override;
    void present(const PickRequest& request, Completion completion) override;

  private:
    std::filesystem::path folder_;
};

}  // namespace platform
