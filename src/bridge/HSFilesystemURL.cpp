/*
 * Splits a parsed URL into a file system name, a full path and a path without the query, all in
 * the constructor. The factories only parse text or wrap a URL, and absoluteURL rebuilds the
 * hsfile form from the stored parts.
 */
#include "bridge/HSFilesystemURL.h"

namespace {

constexpr std::string_view kAssetsLibraryScheme = "assets-library";

}  // namespace

std::optional<HSFilesystemURL> HSFilesystemURL::fileSystemURLWithString(const std::string& text) {
    auto url = platform::URL::parse(text);
    if (!url) return std::nullopt;
    return HSFilesystemURL(std::move(*url));
}

HSFilesystemURL HSFilesystemURL::fileSystemURLWithURL(const platform::URL& url) {
    return HSFilesystemURL(url);
}

HSFilesystemURL::HSFilesystemURL(platform::URL url) : url_(std::move(url)) {
    if (url_.scheme() == "hsfile" && url_.host() == std::string("localhost")) {
        std::string path = url_.path();
        // Dropping a trailing slash makes "/persistent/" name the root of "persistent": the name
        // becomes "persistent" and both paths become "".
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        // The name is the first component after the leading "/".
        if (path.size() > 1 && path[0] == '/') {
            const auto slash = path.find('/', 1);
            fileSystemName_ = path.substr(1, slash == std::string::npos ? slash : slash - 1);
        }
        auto inside = [](const std::string& text) {
            const auto cut = text.size() > 1 ? text.find('/', 1) : std::string::npos;
            return cut == std::string::npos ? std::string() : text.substr(cut);
        };
        pathWithoutQuery_ = inside(path);
        // For "/persistent/notes/a.txt" with query "x=1", the path without the query is
        // "/notes/a.txt" and the full path is "/notes/a.txt?x=1".
        if (url_.query()) path += "?" + *url_.query();
        fullPath_ = inside(path);
    } else if (url_.scheme() == kAssetsLibraryScheme) {
        fileSystemName_ = std::string(kAssetsLibraryScheme);
        const std::string& text = url_.string();
        const std::size_t from = kAssetsLibraryScheme.size() + 2;
        fullPath_ = text.size() > from ? text.substr(from) : std::string();
        pathWithoutQuery_ = fullPath_;
    }
}

std::string HSFilesystemURL::absoluteURL() const {
    return "hsfile://localhost/" + fileSystemName_.value_or("(null)") +
           fullPath_.value_or("(null)");
}
