// Named pasteboards shared by every app of the user, as the phone's system-wide named
// pasteboards are: one file per name under $XDG_DATA_HOME/hybridshell/pasteboards/, holding
// a JSON object of items by type.
//
// Each read and write takes an advisory lock on the pasteboard's lock file, and writes
// replace the file atomically, so two apps see either the old or the new content. A file
// that cannot be read is moved aside (".damaged" suffix) and the pasteboard reads as
// empty. Callable from any thread and any process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

class Pasteboard {
  public:
    // The existing pasteboard of that name, without creating it; nothing when it does not
    // exist or the name is not a plain file name.
    static std::optional<Pasteboard> find(const std::string& name);
    // The pasteboard of that name, created empty when missing; nothing for a bad name or
    // when the folder cannot be written.
    static std::optional<Pasteboard> create(const std::string& name);

    // The folder of all pasteboards. Tests point it elsewhere; empty restores the default.
    static std::filesystem::path directory();
    static void setDirectory(const std::filesystem::path& directory);

    const std::string& name() const { return name_; }

    // The item of the given type; nothing when absent or the file is unreadable.
    std::optional<Json> valueForType(const std::string& type) const;
    // Replaces the item of the given type (other types are kept); false on an I/O error.
    bool setValue(const std::string& type, const Json& value);

  private:
    explicit Pasteboard(std::string name) : name_(std::move(name)) {}

    std::string name_;
};

}  // namespace platform
