// How the transfer plugin names files: hsfile:// URLs through the file plugin (service
// "File"), file:// URLs and local paths. Entries for downloaded files come from the
// file plugin too, so the page can use them with its file API.
//
// A short-lived helper made on the thread that needs it: the file plugin publishes its
// file systems process-wide, so the lookups work from any thread once it has started
// (startFilePlugin(), on the main thread).
#pragma once

#include <optional>
#include <string>

#include "platform/Json.h"

class HSPlugin;

class HSFileTransferFiles {
  public:
    explicit HSFileTransferFiles(HSPlugin* transfer);

    // The local file a URL or path names: a path as it is, a file:// URL's path, an
    // hsfile:// URL through its file system (none outside its root); none for anything
    // else.
    std::optional<std::string> localPathForURL(const std::string& text) const;
    // The URL a download to a local path is recorded under; none when no file system
    // claims the path once its links and ".." segments are resolved (so a path that
    // climbs out of a root is claimed by none).
    std::optional<std::string> fileSystemURLforLocalPath(const std::string& path) const;
    // The same for a file:// URL's path; none for anything else.
    std::optional<std::string> fileSystemURLforFileURL(const std::string& text) const;
    static bool isFileURL(const std::string& text);
    bool isFileOrFileSystemURL(const std::string& text) const;
    // The entry dictionary of a downloaded file.
    platform::Json makeEntryForURL(const std::string& url, const std::string& localPath) const;

    // Main thread: creates the file plugin if the page has not used it yet, so that its
    // file systems are known.
    void startFilePlugin() const;

  private:
    HSPlugin* transfer_;
};
