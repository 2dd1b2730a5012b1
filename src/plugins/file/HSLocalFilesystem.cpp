/*
 * Maps the paths of one hsfile file system onto a directory of the local disk (fsRoot_) and
 * carries out the file plugin's operations there, using POSIX calls and std::filesystem. Every
 * operation first turns its URL or full path into a local path through localPathFor. That step
 * normalizes "..", rejects NUL bytes and over-long names or paths, and has isInsideRoot check that
 * the deepest existing part, with links resolved, still lies under the real root. A refused path
 * usually surfaces as NOT_FOUND_ERR or ENCODING_ERR. Entries handed back are JSON objects built by
 * makeEntry or makeEntryForPath from the path inside the file system, with the local path
 * appearing only in "nativeURL".
 */
#include "plugins/file/HSLocalFilesystem.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/BackupExclusion.h"
#include "platform/ContentType.h"
#include "platform/Log.h"
#include "platform/PartialDownloads.h"
#include "platform/URL.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr auto kOk = HSPluginResultStatus::Ok;
constexpr auto kError = HSPluginResultStatus::Error;
// Splits on every '/' and keeps empty parts, so leading, doubled and trailing slashes all show up
// as empty components. For example, "a//b/" gives "a", "", "b", "", and "" gives a single "".
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// lstat sees a link as itself, whether or not its target exists.
bool lexists(const std::string& path, struct stat* info = nullptr) {
    struct stat local {};
    return ::lstat(path.c_str(), info ? info : &local) == 0;
}

// Follows links (the root check has vetted them).
bool exists(const std::string& path, bool* isDirectory = nullptr) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// realpath resolves every link, ".", and "..", and fails if any part is missing. Its malloc'd
// buffer is freed once it has been copied.
std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string text(resolved);
    ::free(resolved);
    return text;
}

// A prefix test on whole components: "/a/bc" is not under "/a/b", because the next character must
// be '/'. A root of "/" takes any absolute path.
bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The last component of a path without its query ("/" for the root).
std::string lastComponent(const std::string& fullPath) {
    // For example, "/dir/" gives "dir", "a.txt?x=1" gives "a.txt", and "" gives "/".
    std::string path = HSLocalFilesystem::stripQueryParametersFromPath(fullPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") return "/";
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a path with no slash gives "".
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A requested path joined to a directory's full path as a path component: a leading
// "/" of the requested path does not leave the directory.
std::string joinFullPath(const std::string& directory, const std::string& requested) {
    std::string joined = HSLocalFilesystem::stripQueryParametersFromPath(directory);
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    joined += "/" + requested;
    // Doubled slashes are collapsed and trailing ones dropped. For example, "/docs/" joined with
    // "/x//y/" gives "/docs/x/y".
    std::string collapsed;
    for (char c : joined) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += c;
    }
    while (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
    return collapsed;
}

// Only booleans and numbers count, and a number is true when it is non-zero. Strings, null, a
// missing key, or options that are not an object all give false.
bool truthOf(const Json& options, const char* key) {
    if (!options.is_object()) return false;
    const auto it = options.find(key);
    if (it == options.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

// Whole seconds times 1000, plus the nanoseconds truncated to whole milliseconds. For example, 12
// s and 345678901 ns give 12345.
double modifiedMilliseconds(const struct stat& info) {
    return static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
           static_cast<double>(info.st_mtim.tv_nsec / 1000000);
}

// Copying and moving report the platform's error kinds as file error codes.
int codeForCopyError(int error) {
    switch (error) {
        case EIO:
        case EFBIG:
            return NOT_READABLE_ERR;
        case ENOSPC:
        case EDQUOT:
            return QUOTA_EXCEEDED_ERR;
        case EACCES:
        case EPERM:
        case EROFS:
            return NO_MODIFICATION_ALLOWED_ERR;
        default:
            return INVALID_MODIFICATION_ERR;
    }
}

// Whether a file at the path may be this long: not beyond what a file offset can
// express, nor beyond the size of the volume that would hold it (its nearest existing
// folder's), which no file on it can ever fill.
bool lengthFits(const std::string& path, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    std::string probe = path;
    struct statvfs volume {};
    // Walks up to the nearest ancestor that statvfs accepts. For "/data/new/f" where only "/data"
    // exists, it asks about "/data". If even the top fails, there is nothing to compare with and
    // the length is allowed.
    while (::statvfs(probe.c_str(), &volume) != 0) {
        const auto slash = probe.rfind('/');
        if (slash == std::string::npos || probe == "/") return true;  // nothing to ask
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
    // A volume that reports zero blocks imposes no limit.
    return size == 0 || length <= size;
}

bool isEmptyDirectory(const std::string& path) {
    std::error_code ec;
    // Also false when the check itself fails, for example on a missing or unreadable path.
    return fs::is_empty(path, ec) && !ec;
}

// Writes the bytes to a new file beside the path, then puts it in place.
bool writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    // mkstemp replaces the six X's in place with a unique suffix. The temp file therefore sits in
    // the target's directory, and rename stays within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried. A zero or failing write ends the loop, and
        // the short count then fails the whole step.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The chain stops at its first failure. The target is replaced only by the final rename, and
    // on any failure the temp file is unlinked.
    const bool ok = done == bytes.size() && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0 &&
                    ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Moves an item, copying across file system boundaries.
std::error_code moveItem(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    // Only a cross-device rename (EXDEV) falls back to copy-then-delete. Any other errno is
    // returned as a generic-category code, which codeForCopyError reads by value.
    if (errno != EXDEV) return {errno, std::generic_category()};
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        // A failed copy removes the partial destination, so the source stays the only copy.
        fs::remove_all(to, ignored);
        return ec;
    }
    // If deleting the source fails after a good copy, the error is returned with both copies
    // present.
    fs::remove_all(from, ec);
    return ec;
}

}  // namespace

// Trailing slashes are trimmed, so a root of "/" becomes "", which the rest of the class treats as
// the whole disk.
HSLocalFilesystem::HSLocalFilesystem(std::string name, const std::string& root)
    : HSFileSystem(std::move(name)), fsRoot_(root) {
    while (!fsRoot_.empty() && fsRoot_.back() == '/') fsRoot_.pop_back();
}

// Resolves ".." as text, without touching the disk. Each ".." removes itself and the part before
// it, and a ".." at the front is simply dropped, so the result never climbs above its start. For
// example, "/a/../../b" gives "/b". "." and empty parts are kept.
std::string HSLocalFilesystem::normalizePath(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts = split(absolute ? path.substr(1) : path);
    for (std::size_t i = 0; i < parts.size();) {
        if (parts[i] == "..") {
            if (i > 0) {
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i - 1),
                            parts.begin() + static_cast<std::ptrdiff_t>(i + 1));
                --i;
            } else {
                parts.erase(parts.begin());
            }
        } else {
            ++i;
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += '/';
        joined += parts[i];
    }
    return absolute ? "/" + joined : joined;
}

std::string HSLocalFilesystem::stripQueryParametersFromPath(const std::string& path) {
    // Cuts at the first '?', so a name that itself contains '?' loses its tail here.
    const auto question = path.find('?');
    return question == std::string::npos ? path : path.substr(0, question);
}

// The platform's content-type table is asked first, by file name. Failing that, an identifier
// containing "m4a-audio" gives audio/mp4, and an extension containing "wav" or "css" gives
// audio/wav or text/css. For example, "x.wav" with no table entry gives audio/wav. With no match
// the result is nullopt, and callers supply their own default.
std::optional<std::string> HSLocalFilesystem::getMimeTypeFromPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const std::string name = lastComponent(path);
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    const auto identifier = platform::ContentType::typeIdentifierForFileName(name);
    if (identifier) {
        if (auto mime = platform::ContentType::preferredMimeType(*identifier)) return mime;
        if (identifier->find("m4a-audio") != std::string::npos) return "audio/mp4";
    }
    if (extension.find("wav") != std::string::npos) return "audio/wav";
    if (extension.find("css") != std::string::npos) return "text/css";
    return std::nullopt;
}

bool HSLocalFilesystem::canCopyMoveSrc(const std::string& source, const std::string& destination) {
    // Refuses a copy or move of a folder onto itself or into its own subtree, compared as local
    // paths.
    return !isUnder(destination, source);
}

bool HSLocalFilesystem::isInsideRoot(const std::string& path) const {
    // Both sides are compared as real paths, so a root reached through a link still matches.
    const auto root = realPath(fsRoot_.empty() ? "/" : fsRoot_);
    if (!root) return false;
    // The deepest part of the path that exists decides where it leads.
    std::string probe = path;
    struct stat info {};
    // Climbs with lstat to the nearest existing ancestor. A path none of whose parts exist ends
    // with an empty parent and counts as outside.
    while (!lexists(probe, &info)) {
        const std::string parent = parentOf(probe);
        if (parent.empty() || parent == probe) return false;
        probe = parent;
    }
    const auto resolved = realPath(probe);  // a dangling link resolves to nothing
    return resolved && isUnder(*resolved, *root);
}

std::optional<std::string> HSLocalFilesystem::filesystemPathForFullPath(
    const std::string& fullPath) const {
    return localPathFor(stripQueryParametersFromPath(fullPath));
}

std::optional<std::string> HSLocalFilesystem::localPathFor(const std::string& pathInside) const {
    // The steps run in order: normalize, reject NUL, reject components longer than NAME_MAX,
    // prepend the root, bound by PATH_MAX, then run the link-aware root check. For example,
    // "/a/../b" with root "/data" gives "/data/b".
    const std::string path = normalizePath(pathInside);
    if (path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& part : split(path)) {
        if (part.size() > NAME_MAX) return std::nullopt;
    }
    // A relative path gets a '/' between root and path. With root "" and path "", local is "",
    // which becomes "/".
    std::string local = fsRoot_ + (path.empty() || path[0] == '/' ? "" : "/") + path;
    if (local.empty()) local = "/";
    // A trailing slash is dropped so that later lstat and realpath calls see the item itself:
    // "/data/dir/" becomes "/data/dir".
    if (local.size() >= 2 && local.back() == '/') local.pop_back();
    if (local.size() >= PATH_MAX) return std::nullopt;
    if (!isInsideRoot(local)) return std::nullopt;
    return local;
}

std::optional<std::string> HSLocalFilesystem::fullPathForFileSystemPath(
    const std::string& path) const {
    // Works the other way from localPathFor, with a plain prefix test and no link checks. With an
    // empty root an absolute path is kept as it is, except that "/" maps to "".
    if (fsRoot_.empty()) {
        if (path.empty() || path[0] != '/') return std::nullopt;
        return path == "/" ? "" : path;
    }
    if (!isUnder(path, fsRoot_)) return std::nullopt;
    return path.substr(fsRoot_.size());
}

std::optional<HSFilesystemURL> HSLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
    if (!fullPath) return std::nullopt;
    std::string allowed(platform::URL::kPathAllowed);
    const std::string escaped = platform::URL::percentEscape(*fullPath, allowed);
    const std::string separator = !escaped.empty() && escaped[0] == '/' ? "" : "/";
    return HSFilesystemURL::fileSystemURLWithString(
        "hsfile://localhost/" + platform::URL::percentEscape(name()) + separator + escaped);
}

std::optional<std::string> HSLocalFilesystem::filesystemPathForURL(const HSFilesystemURL& url) {
    if (!url.pathWithoutQuery()) return std::nullopt;
    return localPathFor(*url.pathWithoutQuery());
}

std::optional<HSFilesystemURL> HSLocalFilesystem::URLforFilesystemPath(const std::string& path) {
    return URLforFullPath(fullPathForFileSystemPath(path));
}

Json HSLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    // The entry is built from the path without its query, but "fullPath" keeps the query. A
    // directory's "fullPath" ends in '/'.
    Json entry = makeEntry(stripQueryParametersFromPath(fullPath), isDirectory);
    std::string path = fullPath;
    if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
    entry["fullPath"] = path;
    return entry;
}

Json HSLocalFilesystem::makeEntry(const std::string& pathInside, bool isDirectory) {
    std::string path = pathInside;
    if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
    const auto local = localPathFor(path);
    // When localPathFor refuses the path, nativeURL falls back to root plus path, so an entry is
    // produced either way.
    std::string nativePath = local.value_or(fsRoot_ + path);
    if (isDirectory && (nativePath.empty() || nativePath.back() != '/')) nativePath += '/';
    std::string allowed(platform::URL::kPathAllowed);
    std::string last = path;
    while (last.size() > 1 && last.back() == '/') last.pop_back();
    if (last.empty() || last == "/") {
        last = "/";
    } else if (const auto slash = last.rfind('/'); slash != std::string::npos) {
        last = last.substr(slash + 1);
    }
    Json entry = Json::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["fullPath"] = path;
    entry["name"] = last;
    entry["filesystemName"] = name();
    entry["nativeURL"] = "file://" + platform::URL::percentEscape(nativePath, allowed);
    return entry;
}

std::optional<Json> HSLocalFilesystem::makeEntryForLocalURL(const HSFilesystemURL& url) {
    const auto local = filesystemPathForURL(url);
    bool isDirectory = false;
    // exists follows links, so a link to a folder is reported as a directory.
    if (!local || !exists(*local, &isDirectory)) return std::nullopt;
    // A URL without a query names its file by the whole path, "?" and all.
    if (!url.url().query()) return makeEntry(*url.pathWithoutQuery(), isDirectory);
    return makeEntryForPath(*url.fullPath(), isDirectory);
}

HSPluginResult HSLocalFilesystem::entryForLocalURI(const HSFilesystemURL& url) {
    if (auto entry = makeEntryForLocalURL(url)) return HSPluginResult(kOk, std::move(*entry));
    return HSFileErrorResult(NOT_FOUND_ERR);
}

HSPluginResult HSLocalFilesystem::getFileForURL(const HSFilesystemURL& directory,
                                                const std::string& requestedPath,
                                                const Json& options) {
    // Options are read through truthOf, so {create: 1} counts as true.
    const bool create = truthOf(options, "create");
    const bool exclusive = truthOf(options, "exclusive");
    const bool getDir = truthOf(options, "getDir");
    // ':' and NUL in the requested name are refused before any path work.
    if (requestedPath.find(':') != std::string::npos ||
        requestedPath.find('\0') != std::string::npos) {
        return HSFileErrorResult(ENCODING_ERR);
    }
    // The directory's full path and the requested path are joined and then normalized, so ".."
    // cannot climb above the file system's top. For example, "/docs" with "../x" gives "/x".
    const std::string fullPath =
        normalizePath(joinFullPath(directory.fullPath().value_or(""), requestedPath));
    const auto local = filesystemPathForFullPath(fullPath);
    if (!local) {
        // A name too long for the system, or a way out through a link.
        for (const auto& part : split(fullPath)) {
            if (part.size() > NAME_MAX) return HSFileErrorResult(ENCODING_ERR);
        }
        return HSFileErrorResult(NOT_FOUND_ERR);
    }
    bool isDirectory = false;
    const bool found = exists(*local, &isDirectory);

    // The order decides the outcome. Without create, an existing item of the other kind is
    // TYPE_MISMATCH_ERR. With create and exclusive, any existing item is PATH_EXISTS_ERR. With
    // create alone, an existing item is returned as is, described as the kind getDir asked for.
    if (!create && found && isDirectory != getDir) return HSFileErrorResult(TYPE_MISMATCH_ERR);
    if (!create && !found) return HSFileErrorResult(NOT_FOUND_ERR);
    if (create && exclusive && found) return HSFileErrorResult(PATH_EXISTS_ERR);
    if (create && !found) {
        bool made = false;
        std::string why;
        if (getDir) {
            made = ::mkdir(local->c_str(), 0755) == 0;
        } else {
            // O_EXCL makes creation fail if something has appeared since the exists check. Any
            // creation failure is logged with the errno text and reported as ABORT_ERR.
            const int fd = ::open(local->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            made = fd >= 0;
            if (made) ::close(fd);
        }
        if (!made) {
            why = std::strerror(errno);
            platform::logf("error creating directory: %@", why);
            return HSFileErrorResult(ABORT_ERR);
        }
    }
    return HSPluginResult(kOk, makeEntryForPath(fullPath, getDir));
}

HSPluginResult HSLocalFilesystem::getParentForURL(const HSFilesystemURL& url) {
    std::string fullPath = stripQueryParametersFromPath(url.fullPath().value_or(""));
    while (fullPath.size() > 1 && fullPath.back() == '/') fullPath.pop_back();
    // The parent of the root is the root itself. For example, "/a/b/" gives "/a", and "/a" gives
    // "/".
    const std::string parent = fullPath.empty() || fullPath == "/" ? "/" : parentOf(fullPath);
    const auto local = filesystemPathForFullPath(parent);
    bool isDirectory = false;
    if (!local || !exists(*local, &isDirectory)) return HSFileErrorResult(NOT_FOUND_ERR);
    return HSPluginResult(kOk, makeEntryForPath(parent, isDirectory));
}

HSPluginResult HSLocalFilesystem::setMetadataForURL(const HSFilesystemURL& url,
                                                    const Json& metadata) {
    const Json* value = nullptr;
    if (metadata.is_object()) {
        const auto it = metadata.find("com.apple.MobileBackup");
        if (it != metadata.end()) value = &*it;
    }
    // The metadata key read here must hold a boolean or a number, and a non-zero number means
    // exclude. Anything else, a refused path, or a failure from the platform call gives a bare
    // Error status with no code.
    if (!value || !(value->is_number() || value->is_boolean())) {
        return HSPluginResult::resultWithStatus(kError);
    }
    const bool exclude = value->is_boolean() ? value->get<bool>() : value->get<double>() != 0;
    const auto local = filesystemPathForURL(url);
    if (!local) return HSPluginResult::resultWithStatus(kError);
    const bool failed = static_cast<bool>(platform::setExcludedFromBackup(*local, exclude));
    return HSPluginResult::resultWithStatus(failed ? kError : kOk);
}

HSPluginResult HSLocalFilesystem::doRemove(const std::string& path) {
    std::error_code ec;
    // remove_all reports no error for a path that is already missing, so success is confirmed by
    // lstat afterwards. An item still present without an error becomes io_error, and thus
    // ABORT_ERR.
    fs::remove_all(path, ec);
    if (!ec && !lexists(path)) return HSPluginResult::resultWithStatus(kOk);
    if (!ec) ec = std::make_error_code(std::errc::io_error);
    platform::logf("error removing filesystem entry at %@: %@", path, ec.message());
    if (ec == std::errc::no_such_file_or_directory) return HSFileErrorResult(NOT_FOUND_ERR);
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        return HSFileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
    }
    return HSFileErrorResult(ABORT_ERR);
}

HSPluginResult HSLocalFilesystem::removeFileAtURL(const HSFilesystemURL& url) {
    const auto local = filesystemPathForURL(url);
    struct stat info {};
    // lstat means a link is removed as a link, not its target. A non-empty folder is refused
    // rather than emptied.
    if (!local || !lexists(*local, &info)) return HSFileErrorResult(NOT_FOUND_ERR);
    if (S_ISDIR(info.st_mode) && !isEmptyDirectory(*local)) {
        return HSFileErrorResult(INVALID_MODIFICATION_ERR);
    }
    return doRemove(*local);
}

HSPluginResult HSLocalFilesystem::recursiveRemoveFileAtURL(const HSFilesystemURL& url) {
    const auto local = filesystemPathForURL(url);
    // The same lookup without the emptiness check: remove_all deletes the whole tree.
    if (!local || !lexists(*local)) return HSFileErrorResult(NOT_FOUND_ERR);
    return doRemove(*local);
}

HSPluginResult HSLocalFilesystem::readEntriesAtURL(const HSFilesystemURL& url) {
    const auto local = filesystemPathForURL(url);
    if (!local) return HSFileErrorResult(NOT_FOUND_ERR);
    std::error_code ec;
    fs::directory_iterator it(*local, ec);
    if (ec) return HSFileErrorResult(NOT_FOUND_ERR);
    // Entry paths are built from the URL's path without its query, not from the local path.
    std::string base = url.pathWithoutQuery().value_or("");
    while (!base.empty() && base.back() == '/') base.pop_back();
    Json entries = Json::array();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failed step ends the listing early, and the entries gathered so far are still returned
        // as Ok.
        if (ec) break;
        const std::string entryName = it->path().filename().string();
        // A download being written (or one a stopped shell left) is not a file yet.
        std::error_code typeError;
        if (platform::PartialDownloads::isPartialDownloadName(entryName) &&
            it->symlink_status(typeError).type() == fs::file_type::regular) {
            continue;
        }
        bool isDirectory = false;
        // exists follows links, so a folder link lists as a directory. A dangling link leaves
        // isDirectory false and lists as a file.
        exists(*local + "/" + entryName, &isDirectory);
        entries.push_back(makeEntry(base + "/" + entryName, isDirectory));
    }
    return HSPluginResult(kOk, std::move(entries));
}

void HSLocalFilesystem::readFileAtURL(const HSFilesystemURL& url, std::int64_t start,
                                      std::int64_t end, const ReadCallback& callback) {
    const auto local = filesystemPathForURL(url);
    // The MIME type is computed even on failure and passed along with NOT_FOUND_ERR.
    const std::string mime = local ? getMimeTypeFromPath(*local).value_or("*/*") : "*/*";
    const int fd = local ? ::open(local->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    // A missing file, an unopenable file or a directory gives no data and NOT_FOUND_ERR.
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        callback(std::nullopt, mime, NOT_FOUND_ERR);
        return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t from = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    std::uint64_t want = 0;
    // A negative start counts as 0 and a negative end means to the end; otherwise end is exclusive
    // and clamped to the size. For example, with size 10, start 4 and end 8 read 4 bytes. With
    // start 12, nothing is read, but the call still reports success with empty data.
    if (from < size) {
        want = end < 0 ? size - from
                       : (static_cast<std::uint64_t>(end) > from
                              ? std::min<std::uint64_t>(static_cast<std::uint64_t>(end) - from,
                                                        size - from)
                              : 0);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(want));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A short read, from early EOF or an error, returns the bytes read so far, still with code 0.
    bytes.resize(done);
    callback(std::move(bytes), mime, 0);
}

HSPluginResult HSLocalFilesystem::truncateFileAtURL(const HSFilesystemURL& url,
                                                    std::uint64_t offset) {
    const auto local = filesystemPathForURL(url);
    // A length no file of this volume can reach is refused whether or not the file
    // exists yet, so a write there is never taken for a write at the end.
    if (local && !lengthFits(*local, offset)) return HSFileErrorResult(INVALID_MODIFICATION_ERR);
    const int fd = local ? ::open(local->c_str(), O_WRONLY | O_CLOEXEC) : -1;
    // A file that cannot be opened, including a missing one, is not an error: the answer is Ok
    // with 0.
    if (fd < 0) return HSPluginResult(kOk, 0);
    std::uint64_t result = 0;
    if (::ftruncate(fd, static_cast<off_t>(offset)) == 0) {
        // The seek's resulting position is the reported length, so success returns the offset. An
        // ftruncate failure other than EFBIG or EINVAL falls through to Ok with 0.
        const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
        result = at < 0 ? 0 : static_cast<std::uint64_t>(at);
        ::fsync(fd);
    } else if (errno == EFBIG || errno == EINVAL) {
        // Beyond the largest file the file system allows.
        ::close(fd);
        return HSFileErrorResult(INVALID_MODIFICATION_ERR);
    }
    ::close(fd);
    return HSPluginResult(kOk, result);
}

HSPluginResult HSLocalFilesystem::writeToFileAtURL(const HSFilesystemURL& url,
                                                   std::span<const std::uint8_t> data,
                                                   bool append) {
    const auto local = filesystemPathForURL(url);
    if (!local) return HSFileErrorResult(NOT_FOUND_ERR, kError);
    // Empty data returns Ok with 0 before opening, so it neither creates nor truncates the file.
    if (data.empty()) return HSPluginResult(kOk, 0);
    // append uses O_APPEND and otherwise O_TRUNC. Either way a missing file is created with mode
    // 0644.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(local->c_str(), flags, 0644);
    if (fd < 0) return HSFileErrorResult(INVALID_MODIFICATION_ERR, kError);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A partial write counts as success, with the number of bytes written; only zero bytes written
    // is an error.
    if (done < 1) return HSFileErrorResult(INVALID_MODIFICATION_ERR, kError);
    return HSPluginResult(kOk, static_cast<std::uint64_t>(done));
}

void HSLocalFilesystem::copyFileToURL(const HSFilesystemURL& destination,
                                      const std::string& newName, HSFileSystem& sourceFileSystem,
                                      const HSFilesystemURL& source, bool copy,
                                      const ResultCallback& callback) {
    const auto folder = filesystemPathForURL(destination);
    bool folderIsDirectory = false;
    // The destination URL must name an existing folder, following links.
    if (!folder || !exists(*folder, &folderIsDirectory) || !folderIsDirectory) {
        callback(HSFileErrorResult(NOT_FOUND_ERR));
        return;
    }
    std::string base = stripQueryParametersFromPath(destination.fullPath().value_or(""));
    while (!base.empty() && base.back() == '/') base.pop_back();
    // newName must be a single plain component: not empty, not "." or "..", and with no '/' or
    // NUL.
    if (newName.empty() || newName == "." || newName == ".." ||
        newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos) {
        callback(HSFileErrorResult(ENCODING_ERR));
        return;
    }
    const std::string newFullPath = base + "/" + newName;
    const auto newPath = filesystemPathForFullPath(newFullPath);
    if (!newPath) {
        callback(HSFileErrorResult(ENCODING_ERR));
        return;
    }
    bool newIsDirectory = false;
    const bool newExists = exists(*newPath, &newIsDirectory);

    auto* localSource = dynamic_cast<HSLocalFilesystem*>(&sourceFileSystem);
    // A source in another kind of file system is read whole through its readFileAtURL and written
    // with writeAtomically as a plain file. The rename replaces an existing file at the new path.
    // The copy flag and the folder checks below do not apply there.
    if (!localSource) {
        sourceFileSystem.readFileAtURL(
            source, 0, -1,
            [&](std::optional<std::vector<std::uint8_t>> data, std::optional<std::string>,
                int error) {
                if (!data) {
                    callback(HSFileErrorResult(error));
                } else if (!writeAtomically(*newPath, *data)) {
                    callback(HSFileErrorResult(ABORT_ERR));
                } else {
                    callback(HSPluginResult(kOk, makeEntryForPath(newFullPath, false)));
                }
            });
        return;
    }

    const auto sourcePath = localSource->filesystemPathForURL(source);
    bool sourceIsDirectory = false;
    if (!sourcePath || !exists(*sourcePath, &sourceIsDirectory)) {
        callback(HSFileErrorResult(NOT_FOUND_ERR));
        return;
    }
    // The same path, or a folder onto an existing file, is refused for both copy and move.
    if (*newPath == *sourcePath || (newExists && !newIsDirectory && sourceIsDirectory)) {
        callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
        return;
    }
    std::error_code ec;
    if (copy) {
        // For a copy, a folder into its own subtree is refused, and so is any existing destination
        // (PATH_EXISTS_ERR).
        if (sourceIsDirectory && !canCopyMoveSrc(*sourcePath, *newPath)) {
            callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
            return;
        }
        if (newExists) {
            callback(HSFileErrorResult(PATH_EXISTS_ERR));
            return;
        }
        fs::copy(*sourcePath, *newPath,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            std::error_code ignored;
            // After a failed folder copy, the partial tree at the destination is removed.
            if (sourceIsDirectory) fs::remove_all(*newPath, ignored);
        }
    } else {
        // For a move, a file onto a folder is refused, and so is a folder into its own subtree. An
        // existing file or empty folder at the destination is removed first, so the move replaces
        // it.
        if (!sourceIsDirectory && newExists && newIsDirectory) {
            callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
            return;
        }
        if (sourceIsDirectory && !canCopyMoveSrc(*sourcePath, *newPath)) {
            callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
            return;
        }
        if (newExists) {
            if (newIsDirectory && !isEmptyDirectory(*newPath)) {
                callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
                return;
            }
            std::error_code removeError;
            fs::remove_all(*newPath, removeError);
            if (removeError) {
                callback(HSFileErrorResult(INVALID_MODIFICATION_ERR));
                return;
            }
        }
        ec = moveItem(*sourcePath, *newPath);
    }
    if (ec) {
        // Codes from both the copy and the move branches are mapped by value through
        // codeForCopyError.
        callback(HSFileErrorResult(codeForCopyError(ec.value())));
        return;
    }
    callback(HSPluginResult(kOk, makeEntryForPath(newFullPath, sourceIsDirectory)));
}

void HSLocalFilesystem::getFileMetadataForURL(const HSFilesystemURL& url,
                                              const ResultCallback& callback) {
    const auto local = filesystemPathForURL(url);
    struct stat info {};
    // stat follows links. A refused path, ENOENT or ENOTDIR gives NOT_FOUND_ERR; other stat
    // failures give ABORT_ERR.
    if (!local || ::stat(local->c_str(), &info) != 0) {
        const int error = local ? errno : ENOENT;
        platform::logf("error getting metadata: %@", std::strerror(error));
        callback(HSFileErrorResult(error == ENOENT || error == ENOTDIR ? NOT_FOUND_ERR : ABORT_ERR,
                                   kError));
        return;
    }
    Json metadata = Json::object();
    metadata["fullPath"] = url.fullPath().value_or("");
    metadata["type"] = "";
    // A local path has no query: a "?" in it is part of the name.
    metadata["name"] = local->size() > 1 ? local->substr(local->rfind('/') + 1) : "/";
    // Only regular files report their size; folders and other kinds report 0.
    metadata["size"] = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0u;
    metadata["lastModifiedDate"] = modifiedMilliseconds(info);
    callback(HSPluginResult(kOk, std::move(metadata)));
}

std::optional<HSOpenFile> HSLocalFilesystem::openForReading(const HSFilesystemURL& url) {
    const auto local = filesystemPathForURL(url);
    if (!local) return std::nullopt;
    const int fd = ::open(local->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) return std::nullopt;
    // Only regular files are opened. The size comes from the open descriptor rather than the path,
    // and the descriptor goes to the caller inside HSOpenFile, with application/octet-stream when
    // no type is known.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return HSOpenFile{fd, static_cast<std::uint64_t>(info.st_size),
                      getMimeTypeFromPath(*local).value_or("application/octet-stream")};
}
