// A parsed file URL: "hsfile://localhost/" followed by a file system name and the path
// inside that file system ("hsfile://localhost/persistent/notes/a.txt" names "/notes/
// a.txt" of "persistent"), or a photo-library URL ("assets-library://asset/...").
//
// An immutable value, safe to share between threads. URLs of any other form parse with
// neither a file system name nor a full path.
#pragma once

#include <optional>
#include <string>

#include "platform/URL.h"

class HSFilesystemURL {
  public:
    // Nothing when the text is not a URL at all.
    static std::optional<HSFilesystemURL> fileSystemURLWithString(const std::string& text);
    static HSFilesystemURL fileSystemURLWithURL(const platform::URL& url);

    const platform::URL& url() const { return url_; }
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    // Begins with "/" (or is "" for the root), percent-decoded, with the query kept.
    const std::optional<std::string>& fullPath() const { return fullPath_; }
    // The full path without the URL's query: an escaped "?" ("%3F") stays part of the
    // name here, where the full path cannot tell it from the query's.
    const std::optional<std::string>& pathWithoutQuery() const { return pathWithoutQuery_; }
    // "hsfile://localhost/<fileSystemName><fullPath>".
    std::string absoluteURL() const;

  private:
    explicit HSFilesystemURL(platform::URL url);

    platform::URL url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
    std::optional<std::string> pathWithoutQuery_;
};
