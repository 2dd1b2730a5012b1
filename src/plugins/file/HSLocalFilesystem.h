// A file system over a folder of the device ("persistent", "temporary" and the extra
// roots such as "documents" or "cache"): maps full paths inside it to local paths under
// its root and carries out every file operation on real files.
//
// Nothing outside the root is ever reached: a full path's ".." segments climb no higher
// than the root, names with NUL bytes or beyond the system's length limits map to no
// local path, and a path that leads through a symbolic link to a place outside the root
// maps to no local path either. Safe to use from several threads; every operation opens
// and closes what it needs.
#pragma once

#include <optional>
#include <string>

#include "bridge/HSFileSystem.h"

class HSLocalFilesystem : public HSFileSystem {
  public:
    // A root of "/" serves the whole disk; other roots lose a trailing "/".
    HSLocalFilesystem(std::string name, const std::string& root);

    const std::string& fsRoot() const { return fsRoot_; }

    HSPluginResult entryForLocalURI(const HSFilesystemURL& url) override;
    HSPluginResult getFileForURL(const HSFilesystemURL& directory, const std::string& requestedPath,
                                 const platform::Json& options) override;
    HSPluginResult getParentForURL(const HSFilesystemURL& url) override;
    HSPluginResult setMetadataForURL(const HSFilesystemURL& url,
                                     const platform::Json& metadata) override;
    HSPluginResult removeFileAtURL(const HSFilesystemURL& url) override;
    HSPluginResult recursiveRemoveFileAtURL(const HSFilesystemURL& url) override;
    HSPluginResult readEntriesAtURL(const HSFilesystemURL& url) override;
    HSPluginResult truncateFileAtURL(const HSFilesystemURL& url, std::uint64_t offset) override;
    HSPluginResult writeToFileAtURL(const HSFilesystemURL& url, std::span<const std::uint8_t> data,
                                    bool append) override;
    void copyFileToURL(const HSFilesystemURL& destination, const std::string& newName,
                       HSFileSystem& sourceFileSystem, const HSFilesystemURL& source, bool copy,
                       const ResultCallback& callback) override;
    void readFileAtURL(const HSFilesystemURL& url, std::int64_t start, std::int64_t end,
                       const ReadCallback& callback) override;
    void getFileMetadataForURL(const HSFilesystemURL& url, const ResultCallback& callback) override;
    std::optional<platform::Json> makeEntryForLocalURL(const HSFilesystemURL& url) override;
    platform::Json makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
    std::optional<std::string> filesystemPathForURL(const HSFilesystemURL& url) override;
    std::optional<HSFilesystemURL> URLforFilesystemPath(const std::string& path) override;
    std::optional<HSOpenFile> openForReading(const HSFilesystemURL& url) override;

    // The local path of a full path inside this file system; nothing when it would lie
    // outside the root (see above).
    std::optional<std::string> filesystemPathForFullPath(const std::string& fullPath) const;
    // The full path of a local path under the root; nothing for paths elsewhere.
    std::optional<std::string> fullPathForFileSystemPath(const std::string& path) const;
    std::optional<HSFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;

    // Drops each ".." with the component before it; ".." at the top is dropped alone;
    // "." stays.
    static std::string normalizePath(const std::string& path);
    static std::string stripQueryParametersFromPath(const std::string& path);
    // The MIME type of a path by its extension (the platform's table, then "audio/mp4",
    // "audio/wav" and "text/css" for what it lacks); nothing when unknown.
    static std::optional<std::string> getMimeTypeFromPath(const std::string& path);
    // Whether a directory may be copied or moved to a destination path: not onto itself
    // and not into itself.
    static bool canCopyMoveSrc(const std::string& source, const std::string& destination);

  private:
    // The local path of a path inside this file system that has no query: every "?" in
    // it is part of a name.
    std::optional<std::string> localPathFor(const std::string& pathInside) const;
    // An entry for a path without a query (see above).
    platform::Json makeEntry(const std::string& pathInside, bool isDirectory);
    HSPluginResult doRemove(const std::string& path);
    bool isInsideRoot(const std::string& path) const;

    std::string fsRoot_;  // "" for the whole disk
};
