#include "plugins/file-transfer/HSFileTransferFiles.h"

#include <filesystem>

#include "platform/URL.h"

using platform::Json;

HSFileTransferFiles::HSFileTransferFiles(HSPlugin* transfer) : transfer_(transfer) {}

std::optional<std::string> HSFileTransferFiles::localPathForURL(const std::string& text) const {
    if (text.starts_with("/")) return text;
    const auto url = platform::URL::parse(text);
    if (url && url->scheme() == "file" && !url->path().empty()) return url->path();
    return std::nullopt;
}

std::optional<std::string> HSFileTransferFiles::fileSystemURLforLocalPath(
    const std::string& path) const {
    return "file://" + platform::URL::percentEscape(path, platform::URL::kPathAllowed);
}

bool HSFileTransferFiles::isFileOrFileSystemURL(const std::string& text) const {
    const auto url = platform::URL::parse(text);
    return url && url->scheme() == "file";
}

Json HSFileTransferFiles::makeEntryForURL(const std::string& url,
                                          const std::string& localPath) const {
    const std::filesystem::path path(localPath);
    Json entry = Json::object();
    entry["isFile"] = true;
    entry["isDirectory"] = false;
    entry["fullPath"] = localPath;
    entry["name"] = path.filename().string();
    entry["filesystemName"] = "";
    entry["nativeURL"] = url;
    return entry;
}
