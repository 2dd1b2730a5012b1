// The platform's table of content types (shared-mime-info through GIO): the type
// identifier of a file name's extension and the preferred MIME type of an identifier.
// On this platform an identifier is itself a MIME type name ("image/jpeg").
//
// Pure look-ups, callable from any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

class ContentType {
  public:
    // The identifier for a file name (or path) by its extension; nothing when the table
    // has no entry for it.
    static std::optional<std::string> typeIdentifierForFileName(const std::string& fileName);
    // The preferred MIME type of an identifier; nothing when there is none.
    static std::optional<std::string> preferredMimeType(const std::string& typeIdentifier);
    // The identifier guessed from a file's first bytes (and its name); nothing when
    // neither tells.
    static std::optional<std::string> typeIdentifierForData(const std::string& fileName,
                                                            const std::string& firstBytes);
};

}  // namespace platform
