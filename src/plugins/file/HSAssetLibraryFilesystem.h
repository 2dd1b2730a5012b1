// The photo library as a read-only file system ("assets-library"): entries, metadata and
// whole-asset reads of the platform's photo library; every change is refused.
//
// Safe to use from several threads; each call looks the asset up afresh.
#pragma once

#include <optional>
#include <string>

#include "bridge/HSFileSystem.h"

class HSAssetLibraryFilesystem : public HSFileSystem {
  public:
    explicit HSAssetLibraryFilesystem(std::string name);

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
    std::optional<HSOpenFile> openForReading(const HSFilesystemURL& url) override;

    // The "assets-library:" URL text a URL of this file system names.
    static std::string assetLibraryURLForLocalURL(const HSFilesystemURL& url);
    static std::optional<std::string> getMimeTypeFromPath(const std::string& path);
};
