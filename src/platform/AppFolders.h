// The application's folders: the bundle (the app folder with www/, config.xml and
// Info.json) and the per-app home (Documents, Library, Library/Caches, tmp).
//
// configure() is called once at start (and by tests, which point both at temporary
// folders); the accessors are safe from any thread after that.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

class AppFolders {
  public:
    // bundle: the app folder. home: the app's home; empty means
    // shellDataPath()/<bundle identifier as a file name>.
    // Creates the home's folders. Info.json is read here ({} when missing or malformed).
    // fallbackIdentifier names the app when Info.json has no "CFBundleIdentifier" (the
    // shell passes config.xml's widget id).
    static void configure(const std::filesystem::path& bundle,
                          const std::filesystem::path& home = {},
                          const std::string& fallbackIdentifier = {});

    // The shell's own folder in the user's data home, where the apps' homes and the shared
    // pasteboards live: $XDG_DATA_HOME/hybridshell, else ~/.local/share/hybridshell,
    // else the temporary folder's hybridshell. Read from the environment at each call.
    static std::filesystem::path shellDataPath();

    static const std::filesystem::path& bundlePath();
    static const std::filesystem::path& homePath();
    static std::filesystem::path documentsPath();
    static std::filesystem::path libraryPath();
    static std::filesystem::path cachesPath();
    static std::filesystem::path tmpPath();

    // The application's information list (Info.json).
    static const Json& infoDictionary();
    // "CFBundleIdentifier", else the fallback given to configure(), else kDefaultIdentifier.
    static std::string bundleIdentifier();
    static constexpr const char* kDefaultIdentifier = "org.hybridshell.app";
    // The identifier as one file name, for the files and folders named after the app: "/",
    // "%" and control characters are percent-escaped, and a name that is only dots has
    // them escaped too, so the identifier never leads out of the folder it names a file in.
    static std::string bundleIdentifierAsFileName();
    // Info.json is read only when it is a regular file of at most this many bytes.
    static constexpr std::size_t kMaxInfoBytes = 4u << 20;

    // The bundle's path of a resource: name plus optional type (extension) in an optional
    // directory relative to the bundle; nothing when the file does not exist.
    static std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                                const std::string& type = {},
                                                                const std::string& directory = {});
};

}  // namespace platform
