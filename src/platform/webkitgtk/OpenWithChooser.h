// The windowed shell's way of offering a file to other applications: GTK's application
// chooser for the file's type, over the application's window, with the type's default
// application selected; the pick is launched with the file. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/DocumentInteraction.h"

namespace platform {

class OpenWithChooser : public DocumentInteraction {
  public:
    // The chooser's parent window; it must outlive the chooser's dialogs.
    explicit OpenWithChooser(GtkWindow* parent) : parent_(parent) {}

    bool presentOpenInMenu(const std::string& fileURI, const std::string& contentType) override;

  private:
    GtkWindow* parent_;
};

}  // namespace platform
