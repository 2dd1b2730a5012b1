/*
 * Answers each lookup from a fresh snapshot of the file systems that the file plugin published in
 * HSFileSystemRegistry. Nothing is cached between calls, and while nothing is published every
 * lookup finds nothing. The plugin pointer is used only to reach the command delegate in
 * startFilePlugin().
 */
#include "plugins/file-transfer/HSFileTransferFiles.h"

#include <filesystem>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSFileSystemRegistry.h"
#include "bridge/HSFilesystemURL.h"
#include "bridge/HSPlugin.h"
#include "platform/URL.h"

using platform::Json;

namespace {

// Compares the scheme peeked from the text with the exact spelling given; text without a scheme
// never matches.
bool hasScheme(const std::string& text, const char* scheme) {
    const auto peeked = platform::URL::peekScheme(text);
    return peeked && *peeked == scheme;
}

// The file system URL of a local path: the first file system whose root holds it.
std::optional<HSFilesystemURL> urlForLocalPath(const std::string& path) {
    // Registry order decides here: the first file system that claims the path wins. HSFile's own
    // lookup instead keeps the claim with the shortest full path.
    const auto fileSystems = HSFileSystemRegistry::fileSystems();
    if (!fileSystems) return std::nullopt;
    for (const auto& fileSystem : *fileSystems) {
        if (auto url = fileSystem->URLforFilesystemPath(path)) return url;
    }
    return std::nullopt;
}

std::optional<Json> entryFor(const HSFilesystemURL& url) {
    const auto fileSystems = HSFileSystemRegistry::fileSystems();
    // A URL that names no file system, or one that is not registered, has no entry; the matching
    // file system may also return none.
    if (!fileSystems || !url.fileSystemName()) return std::nullopt;
    for (const auto& fileSystem : *fileSystems) {
        if (fileSystem->name() == *url.fileSystemName())
            return fileSystem->makeEntryForLocalURL(url);
    }
    return std::nullopt;
}

}  // namespace

HSFileTransferFiles::HSFileTransferFiles(HSPlugin* transfer) : transfer_(transfer) {}

std::optional<std::string> HSFileTransferFiles::localPathForURL(const std::string& text) const {
    // Tested first, so an absolute path is returned as given, without asking any file system.
    if (text.starts_with("/")) return text;
    if (hasScheme(text, "hsfile")) return HSFileSystemRegistry::localPathForURL(text);
    const auto url = platform::URL::parse(text);
    if (url && url->scheme() == "file" && !url->path().empty()) return url->path();
    return std::nullopt;
}

std::optional<std::string> HSFileTransferFiles::fileSystemURLforLocalPath(
    const std::string& path) const {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    const auto url = urlForLocalPath(resolved.string());
    if (!url) return std::nullopt;
    // The URL as the file system wrote it, escapes and all: a name with "#", "?", "%"
    // or a space read back from the plain text would name another file, or none.
    return url->url().string();
}

std::optional<std::string> HSFileTransferFiles::fileSystemURLforFileURL(
    const std::string& text) const {
    const auto url = platform::URL::parse(text);
    if (!url || url->scheme() != "file" || url->path().empty() || url->path()[0] != '/')
        return std::nullopt;
    return fileSystemURLforLocalPath(url->path());
}

bool HSFileTransferFiles::isFileURL(const std::string& text) {
    return hasScheme(text, "file");
}

bool HSFileTransferFiles::isFileOrFileSystemURL(const std::string& text) const {
    if (hasScheme(text, "hsfile")) {
        const auto url = HSFilesystemURL::fileSystemURLWithString(text);
        return url && url->fileSystemName().has_value();
    }
    const auto url = platform::URL::parse(text);
    return url && url->scheme() == "file";
}

Json HSFileTransferFiles::makeEntryForURL(const std::string& url,
                                          const std::string& localPath) const {
    std::optional<HSFilesystemURL> fileSystemURL;
    if (hasScheme(url, "hsfile")) {
        fileSystemURL = HSFilesystemURL::fileSystemURLWithString(url);
    } else {
        fileSystemURL = urlForLocalPath(localPath);
    }
    if (fileSystemURL) {
        if (auto entry = entryFor(*fileSystemURL)) return *entry;
    }
    // A file outside every file system: an entry of its own.
    const std::filesystem::path path(localPath);
    // Also reached when the file system found makes no entry. Here "filesystemName" is empty, and
    // a path such as "/tmp/a b.txt" gets the name "a b.txt".
    Json entry = Json::object();
    entry["isFile"] = true;
    entry["isDirectory"] = false;
    entry["fullPath"] = localPath;
    entry["name"] = path.filename().string();
    entry["filesystemName"] = "";
    entry["nativeURL"] =
        "file://" + platform::URL::percentEscape(localPath, platform::URL::kPathAllowed);
    return entry;
}

void HSFileTransferFiles::startFilePlugin() const {
    // The returned instance is not kept; without a plugin or a command delegate nothing happens.
    if (HSCommandDelegate* delegate = transfer_ ? transfer_->commandDelegate() : nullptr) {
        delegate->getCommandInstance("File");
    }
}
