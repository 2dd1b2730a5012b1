// The interface of a file system behind hsfile:// URLs (a folder of the app, or the photo
// library): entries, reads, writes, truncation, copies and moves, removal and metadata,
// with the file error codes and the entry dictionary every file system produces.
//
// Operations run on the thread of the calling action (the main thread, or the global
// queue for reads and writes); implementations keep no open files between calls and are
// safe to use from several threads at once. Callbacks may run on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/HSFilesystemURL.h"
#include "bridge/HSPluginResult.h"
#include "platform/Json.h"

// The codes of failed file operations, as the page's FileError numbers them.
enum HSFileError : int {
    NOT_FOUND_ERR = 1,
    SECURITY_ERR = 2,
    ABORT_ERR = 3,
    NOT_READABLE_ERR = 4,
    ENCODING_ERR = 5,
    NO_MODIFICATION_ALLOWED_ERR = 6,
    INVALID_STATE_ERR = 7,
    SYNTAX_ERR = 8,
    INVALID_MODIFICATION_ERR = 9,
    QUOTA_EXCEEDED_ERR = 10,
    TYPE_MISMATCH_ERR = 11,
    PATH_EXISTS_ERR = 12,
};

// A file a URL names, open for reading, for serving it as a stream.
struct HSOpenFile {
    int fd = -1;  // owned by the receiver
    std::uint64_t size = 0;
    std::string mimeType;
};

class HSFileSystem {
  public:
    using ResultCallback = std::function<void(const HSPluginResult& result)>;
    // Bytes (or nothing), the MIME type (or nothing) and 0 or a file error code.
    using ReadCallback = std::function<void(std::optional<std::vector<std::uint8_t>> data,
                                            std::optional<std::string> mimeType, int error)>;

    virtual ~HSFileSystem() = default;

    virtual HSPluginResult entryForLocalURI(const HSFilesystemURL& url) = 0;
    // options: {"create", "exclusive", "getDir"}, or null.
    virtual HSPluginResult getFileForURL(const HSFilesystemURL& directory,
                                         const std::string& requestedPath,
                                         const platform::Json& options) = 0;
    virtual HSPluginResult getParentForURL(const HSFilesystemURL& url) = 0;
    virtual HSPluginResult setMetadataForURL(const HSFilesystemURL& url,
                                             const platform::Json& metadata) = 0;
    virtual HSPluginResult removeFileAtURL(const HSFilesystemURL& url) = 0;
    virtual HSPluginResult recursiveRemoveFileAtURL(const HSFilesystemURL& url) = 0;
    virtual HSPluginResult readEntriesAtURL(const HSFilesystemURL& url) = 0;
    virtual HSPluginResult truncateFileAtURL(const HSFilesystemURL& url, std::uint64_t offset) = 0;
    virtual HSPluginResult writeToFileAtURL(const HSFilesystemURL& url,
                                            std::span<const std::uint8_t> data, bool append) = 0;
    // The page's write: what lies past `position` is cut off, then `data` is appended.
    // A position the truncation refuses (beyond what the file system can hold) is the
    // write's answer: the data would otherwise land somewhere else than asked.
    HSPluginResult writeAtPosition(const HSFilesystemURL& url, std::uint64_t position,
                                   std::span<const std::uint8_t> data) {
        const HSPluginResult truncated = truncateFileAtURL(url, position);
        if (truncated.status() != HSPluginResultStatus::Ok) return truncated;
        return writeToFileAtURL(url, data, true);
    }
    virtual void copyFileToURL(const HSFilesystemURL& destination, const std::string& newName,
                               HSFileSystem& sourceFileSystem, const HSFilesystemURL& source,
                               bool copy, const ResultCallback& callback) = 0;
    // end < 0 reads to the end of the file.
    virtual void readFileAtURL(const HSFilesystemURL& url, std::int64_t start, std::int64_t end,
                               const ReadCallback& callback) = 0;
    virtual void getFileMetadataForURL(const HSFilesystemURL& url,
                                       const ResultCallback& callback) = 0;
    virtual std::optional<platform::Json> makeEntryForLocalURL(const HSFilesystemURL& url) = 0;
    virtual platform::Json makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Optional: the local path of a URL, and the URL of a local path; file systems
    // without a local side answer nothing.
    virtual std::optional<std::string> filesystemPathForURL(const HSFilesystemURL& url) {
        (void)url;
        return std::nullopt;
    }
    virtual std::optional<HSFilesystemURL> URLforFilesystemPath(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    // The regular file a URL names, opened for reading; nothing when there is none (or
    // it lies outside the file system).
    virtual std::optional<HSOpenFile> openForReading(const HSFilesystemURL& url) = 0;

  protected:
    explicit HSFileSystem(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
};

using HSFileSystemList = std::vector<std::shared_ptr<HSFileSystem>>;

// A failed file operation: status IoError with the code as message.
inline HSPluginResult HSFileErrorResult(
    int code, HSPluginResultStatus status = HSPluginResultStatus::IoError) {
    return HSPluginResult::resultWithStatusMessageAsInt(status, code);
}
