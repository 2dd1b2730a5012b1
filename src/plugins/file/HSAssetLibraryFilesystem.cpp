/*
 * Presents the photo library through the file system interface. Each call turns its URL into
 * "assets-library:" text with assetLibraryURLForLocalURL and looks the asset up afresh through
 * PhotoLibrary, so nothing is kept between calls. Reads, metadata, open and entries are answered
 * from the asset found. Getting a file, parents, listing, removing, copying into it, truncating,
 * writing and setting metadata are all refused. Those refusals come as file error codes, a bare
 * Error status, or a MalformedUrl message.
 */
#include "plugins/file/HSAssetLibraryFilesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ContentType.h"
#include "platform/Log.h"
#include "platform/PhotoLibrary.h"
#include "plugins/file/HSLocalFilesystem.h"

using platform::Json;
using platform::PhotoLibrary;

namespace {

constexpr auto kOk = HSPluginResultStatus::Ok;
constexpr auto kMalformedUrl = HSPluginResultStatus::MalformedUrl;
constexpr auto kError = HSPluginResultStatus::Error;

HSPluginResult refusal(const char* text) {
    return HSPluginResult::resultWithStatusMessageAsString(kMalformedUrl, text);
}

// Maps the asset's type identifier to a MIME type, falling back to "application/octet-stream" when
// none maps.
std::string mimeTypeOf(const platform::PhotoAsset& asset) {
    return platform::ContentType::preferredMimeType(asset.typeIdentifier)
        .value_or("application/octet-stream");
}

}  // namespace

HSAssetLibraryFilesystem::HSAssetLibraryFilesystem(std::string name)
    : HSFileSystem(std::move(name)) {}

std::string HSAssetLibraryFilesystem::assetLibraryURLForLocalURL(const HSFilesystemURL& url) {
    if (url.url().scheme() == "hsfile") {
        // From the decoded full path, so an escaped "?" still starts the query.
        return "assets-library:/" + url.fullPath().value_or("");
    }
    return url.url().string();
}

std::optional<std::string> HSAssetLibraryFilesystem::getMimeTypeFromPath(const std::string& path) {
    return HSLocalFilesystem::getMimeTypeFromPath(path);
}

Json HSAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    std::string path = fullPath;
    // A directory path gets a trailing "/" in both fullPath and nativeURL. The name is the last
    // segment once the query and trailing slashes are removed: "/a/b" as a directory gives the
    // path "/a/b/" and the name "b", while "/" or "" gives the name "/".
    if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
    std::string name = HSLocalFilesystem::stripQueryParametersFromPath(path);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const auto slash = name.rfind('/');
    if (name.empty() || name == "/") {
        name = "/";
    } else if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    Json entry = Json::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["fullPath"] = path;
    entry["name"] = name;
    entry["filesystemName"] = this->name();
    entry["nativeURL"] = "assets-library:/" + path;
    return entry;
}

std::optional<Json> HSAssetLibraryFilesystem::makeEntryForLocalURL(const HSFilesystemURL& url) {
    // The result is always a file entry and is never none; a missing full path reads as "", which
    // gets the name "/".
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

HSPluginResult HSAssetLibraryFilesystem::entryForLocalURI(const HSFilesystemURL& url) {
    // makeEntryForLocalURL above always returns a value, so there is one to dereference.
    return HSPluginResult(kOk, *makeEntryForLocalURL(url));
}

std::optional<std::string> HSAssetLibraryFilesystem::filesystemPathForURL(
    const HSFilesystemURL& url) {
    // Uses the URL path for an assets-library URL and the full path for any other. One trailing
    // "/" is dropped, and a value, possibly empty, is always returned.
    std::string path =
        url.url().scheme() == "assets-library" ? url.url().path() : url.fullPath().value_or("");
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

void HSAssetLibraryFilesystem::readFileAtURL(const HSFilesystemURL& url, std::int64_t start,
                                             std::int64_t end, const ReadCallback& callback) {
    const auto lookup = PhotoLibrary::assetForURL(assetLibraryURLForLocalURL(url));
    // Denied access is logged and answered as SECURITY_ERR; a missing asset and a failed read both
    // answer NOT_FOUND_ERR.
    if (lookup.status == PhotoLibrary::Status::AccessDenied) {
        platform::logf("Error: %@", lookup.error);
        callback(std::nullopt, std::nullopt, SECURITY_ERR);
        return;
    }
    if (!lookup.asset) {
        callback(std::nullopt, std::nullopt, NOT_FOUND_ERR);
        return;
    }
    // The range asked for, as local files answer it (a slice of a picture, or a large
    // video read in pieces).
    const std::uint64_t from = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    // A negative start reads from 0, and a negative end reads to the asset's end. An end at or
    // before the start reads nothing: start 10 with end 25 reads 15 bytes from offset 10, while
    // start 10 with end 5 reads 0.
    std::optional<std::uint64_t> length;
    if (end >= 0)
        length =
            static_cast<std::uint64_t>(end) > from ? static_cast<std::uint64_t>(end) - from : 0;
    auto bytes = PhotoLibrary::readAsset(*lookup.asset, from, length);
    if (!bytes) {
        callback(std::nullopt, std::nullopt, NOT_FOUND_ERR);
        return;
    }
    // Error code 0 marks success; the MIME type comes from the asset, not from the path.
    callback(std::move(bytes), mimeTypeOf(*lookup.asset), 0);
}

void HSAssetLibraryFilesystem::getFileMetadataForURL(const HSFilesystemURL& url,
                                                     const ResultCallback& callback) {
    const auto lookup = PhotoLibrary::assetForURL(assetLibraryURLForLocalURL(url));
    // Unlike a read, denied access here is answered as an IoError carrying the library's message.
    if (lookup.status == PhotoLibrary::Status::AccessDenied) {
        callback(HSPluginResult::resultWithStatusMessageAsString(HSPluginResultStatus::IoError,
                                                                 lookup.error));
        return;
    }
    if (!lookup.asset) {
        callback(HSFileErrorResult(NOT_FOUND_ERR));
        return;
    }
    Json metadata = Json::object();
    metadata["size"] = lookup.asset->size;
    metadata["fullPath"] = url.fullPath().value_or("");
    metadata["name"] = lookup.asset->fileName;
    // The type is looked up from the asset's file name and is "" when that gives none.
    metadata["type"] = getMimeTypeFromPath(lookup.asset->fileName).value_or("");
    metadata["lastModifiedDate"] = lookup.asset->dateMilliseconds;
    callback(HSPluginResult(kOk, std::move(metadata)));
}

std::optional<HSOpenFile> HSAssetLibraryFilesystem::openForReading(const HSFilesystemURL& url) {
    const auto lookup = PhotoLibrary::assetForURL(assetLibraryURLForLocalURL(url));
    if (!lookup.asset) return std::nullopt;
    // O_NOFOLLOW refuses an asset path whose last component is a symbolic link, and only a regular
    // file is accepted. The descriptor is closed on every failure; on success it is handed over in
    // HSOpenFile with the file's size.
    const int fd = ::open(lookup.asset->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return HSOpenFile{fd, static_cast<std::uint64_t>(info.st_size), mimeTypeOf(*lookup.asset)};
}

HSPluginResult HSAssetLibraryFilesystem::getFileForURL(const HSFilesystemURL&, const std::string&,
                                                       const Json&) {
    return refusal("getFile not supported for assets-library URLs.");
}

HSPluginResult HSAssetLibraryFilesystem::getParentForURL(const HSFilesystemURL&) {
    return HSFileErrorResult(NOT_READABLE_ERR);
}

HSPluginResult HSAssetLibraryFilesystem::setMetadataForURL(const HSFilesystemURL&, const Json&) {
    return HSPluginResult::resultWithStatus(kError);
}

HSPluginResult HSAssetLibraryFilesystem::removeFileAtURL(const HSFilesystemURL&) {
    return HSFileErrorResult(INVALID_MODIFICATION_ERR);
}

HSPluginResult HSAssetLibraryFilesystem::recursiveRemoveFileAtURL(const HSFilesystemURL&) {
    return refusal("removeRecursively not supported for assets-library URLs.");
}

HSPluginResult HSAssetLibraryFilesystem::readEntriesAtURL(const HSFilesystemURL&) {
    return refusal("readEntries not supported for assets-library URLs.");
}

HSPluginResult HSAssetLibraryFilesystem::truncateFileAtURL(const HSFilesystemURL&, std::uint64_t) {
    return HSFileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
}

HSPluginResult HSAssetLibraryFilesystem::writeToFileAtURL(const HSFilesystemURL&,
                                                          std::span<const std::uint8_t>, bool) {
    return HSFileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
}

void HSAssetLibraryFilesystem::copyFileToURL(const HSFilesystemURL&, const std::string&,
                                             HSFileSystem&, const HSFilesystemURL&, bool,
                                             const ResultCallback& callback) {
    // As a destination the photo library takes nothing: every copy or move into it is refused
    // through the callback.
    callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
}
