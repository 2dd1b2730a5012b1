// Handing a local file to another application: the desktop's registry of content types
// and the applications for them (GIO, from the XDG data folders).
//
// The shared service offers the file by launching the type's default application; the
// windowed shell installs one that shows GTK's application chooser over its window
// instead (platform/webkitgtk/OpenWithChooser). Main thread only.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DocumentInteraction {
  public:
    virtual ~DocumentInteraction() = default;

    // The content type for a file name extension ("pdf" gives "application/pdf"; an
    // unknown one gives the generic binary type).
    static std::string contentTypeForExtension(const std::string& extension);
    static std::string contentTypeForMimeType(const std::string& mimeType);
    // The file: URI of a local path, every character escaped as a URI needs.
    static std::string fileURIForPath(const std::string& path);
    // True when some application says it handles the type.
    static bool hasApplicationForType(const std::string& contentType);

    // Offers the file (a file: URI) to the applications for the content type; false
    // when none handles it or the menu could not be shown. Answers once the offer is
    // made; what the user then picks is not reported.
    virtual bool presentOpenInMenu(const std::string& fileURI, const std::string& contentType) = 0;

    static DocumentInteraction& shared();
    static void setShared(std::unique_ptr<DocumentInteraction> service);
};

// Launches the default application for the type with the file.
class DefaultAppDocumentInteraction : public DocumentInteraction {
  public:
    bool presentOpenInMenu(const std::string& fileURI, const std::string& contentType) override;
};

}  // namespace platform
