// How the transfer plugin names files: hsfile:// URLs through the file plugin (service
// "File"), file:// URLs and local paths. Entries for downloaded files come from the
// file plugin too, so the page can use them with its file API.
//
// A short-lived helper made on the thread that needs it; the file plugin's lookups are
// safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Json.h"

class HSPlugin;

class HSFileTransferFiles {
  public:
    explicit HSFileTransferFiles(HSPlugin* transfer);

    // The local file a URL or path names: a path as it is, a file:// URL's path, an
    // hsfile:// URL through its file system; none for anything else.
    std::optional<std::string> localPathForURL(const std::string& text) const;
    // The URL a download to a local path is recorded under; none when no file system
    // claims the path.
    std::optional<std::string> fileSystemURLforLocalPath(const std::string& path) const;
    bool isFileOrFileSystemURL(const std::string& text) const;
    // The entry dictionary of a downloaded file.
    platform::Json makeEntryForURL(const std::string& url, const std::string& localPath) const;

  private:
    HSPlugin* transfer_;
};
