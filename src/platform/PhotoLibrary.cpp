/*
 * Serves a photo library from a folder. scan walks it for visible regular files, and assetAt turns
 * a file into a PhotoAsset from its content type, file status and any EXIF date. A process-wide
 * index maps each id, a SHA-1 of the relative path, back to its file. allAssets rebuilds the index
 * from a full listing, assetForURL consults it and rescans on a miss, and readAsset reads bytes
 * with pread from the asset's path. The folder and the index share one mutex in State, and
 * setLibraryPath clears the index because its relative paths belong to the old folder.
 */
#include "platform/PhotoLibrary.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/ContentType.h"
#include "platform/ExifDate.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Enough for the EXIF block, which sits at the start of a JPEG file.
constexpr std::size_t kExifWindow = 128 * 1024;
// A directory entry at iterator depth 8 or more is listed but not entered; the folder's own
// children are at depth 0.
constexpr int kMaxDepth = 8;

struct State {
    std::mutex mutex;
    fs::path folder;                           // empty: the user's pictures folder
    std::map<std::string, std::string> index;  // id -> path relative to the folder
};

State& state() {
    // Never destroyed, so it remains usable during static destruction.
    static State* s = new State();
    return *s;
}

fs::path currentFolder() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.folder.empty()) return s.folder;
    // Falls back to glib's XDG pictures folder, then to ~/Pictures when that is unset or empty.
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (pictures && *pictures) return pictures;
    return fs::path(g_get_home_dir()) / "Pictures";
}

std::string readStart(const fs::path& path, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    // Trimmed to what was actually read, so a short or unreadable file gives fewer bytes, possibly
    // none.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool isMedia(const std::string& type) {
    return type.rfind("image/", 0) == 0 || type.rfind("video/", 0) == 0;
}

// The asset of a regular file inside the folder; nothing for anything else.
std::optional<PhotoAsset> assetAt(const fs::path& folder, const std::string& relative) {
    const fs::path path = folder / relative;
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused even when it points at a regular
    // file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const std::string name = path.filename().string();
    auto type = ContentType::typeIdentifierForFileName(name);
    std::string start;
    // Only when the name gives no type are the first 4096 bytes sniffed.
    if (!type) {
        start = readStart(path, 4096);
        type = ContentType::typeIdentifierForData("", start);
    }
    if (!type || !isMedia(*type)) return std::nullopt;

    PhotoAsset asset;
    asset.id = PhotoLibrary::idForRelativePath(relative);
    asset.fileName = name;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
        asset.extension = name.substr(dot + 1);
        for (char& c : asset.extension) c = static_cast<char>(g_ascii_toupper(c));
    }
    asset.typeIdentifier = *type;
    asset.size = static_cast<std::uint64_t>(info.st_size);
    asset.path = path;
    // Integer division drops the sub-millisecond part: tv_sec 1000 and tv_nsec 999999999 give
    // 1000999.
    asset.dateMilliseconds = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                             static_cast<double>(info.st_mtim.tv_nsec / 1000000);
    if (*type == "image/jpeg") {
        // start is empty when the name gave the type, or 4096 bytes after sniffing, so the EXIF
        // window is read afresh. A taken date replaces the modification time only when both
        // parsing steps succeed.
        if (start.size() < kExifWindow) start = readStart(path, kExifWindow);
        if (const auto text = ExifDate::dateTakenText(start)) {
            if (const auto ms = ExifDate::millisecondsFromText(*text)) asset.dateMilliseconds = *ms;
        }
    }
    return asset;
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Relative paths of the regular, visible files below the folder.
std::vector<std::string> scan(const fs::path& folder, PhotoLibrary::Status& status,
                              std::string& error) {
    std::vector<std::string> files;
    status = PhotoLibrary::Status::Found;
    std::error_code ec;
    // A missing folder counts as a found, empty library.
    if (!fs::exists(folder, ec)) return files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) {
        status = PhotoLibrary::Status::AccessDenied;
        error = ec.message();
        return files;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // An error during the walk ends it, and the files already listed are kept with status
        // Found.
        if (ec) break;
        const fs::path& path = it->path();
        if (isHidden(path)) {
            // Hidden directories are neither listed nor entered.
            it.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        // symlink_status does not follow links, so a link is neither a regular file nor a
        // directory and is skipped.
        const auto kind = it->symlink_status(typeError).type();
        if (kind == fs::file_type::directory) {
            if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
            continue;
        }
        if (kind == fs::file_type::regular) {
            files.push_back(fs::relative(path, folder, typeError).string());
        }
    }
    return files;
}

std::optional<std::string> queryValue(const std::string& url, const std::string& key) {
    const auto question = url.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string query = url.substr(question + 1);
    if (const auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    std::size_t at = 0;
    // The <= lets a trailing empty pair be checked. For "id=AB&ext=JPG" and key "id", the first
    // pair "id=AB" yields "AB".
    while (at <= query.size()) {
        const auto amp = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, amp - at);
        // The key must start the pair, so "xid=1" does not match "id".
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        at = amp + 1;
    }
    return std::nullopt;
}

}  // namespace

std::string PhotoAsset::url() const {
    return "assets-library://asset/asset." + extension + "?id=" + id + "&ext=" + extension;
}

void PhotoLibrary::setLibraryPath(const fs::path& folder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.folder = folder;
    s.index.clear();
}

fs::path PhotoLibrary::libraryPath() {
    return currentFolder();
}

std::string PhotoLibrary::idForRelativePath(const std::string& relativePath) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, relativePath.c_str(),
                                                  static_cast<gssize>(relativePath.size()));
    std::string hex(digest);
    g_free(digest);
    // SHA-1 gives 40 hex digits, and the upper-cased first 32 are split 8-4-4-4-12, so the same
    // relative path always yields the same id.
    for (char& c : hex) c = static_cast<char>(g_ascii_toupper(c));
    // Shaped as the platform's asset ids are: 8-4-4-4-12 hexadecimal digits.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

PhotoLibrary::Lookup PhotoLibrary::assetForURL(const std::string& url) {
    Lookup lookup;
    if (url.rfind("assets-library:", 0) != 0) return lookup;
    const auto id = queryValue(url, "id");
    // A missing or empty id leaves the lookup NotFound.
    if (!id || id->empty()) return lookup;
    const fs::path folder = currentFolder();

    auto find = [&]() -> std::optional<std::string> {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        const auto it = s.index.find(*id);
        if (it == s.index.end()) return std::nullopt;
        return it->second;
    };
    auto relative = find();
    // An indexed id counts only if its file is still a media asset; otherwise the folder is
    // scanned again.
    if (relative) {
        if (auto asset = assetAt(folder, *relative)) {
            lookup.status = Status::Found;
            lookup.asset = std::move(asset);
            return lookup;
        }
    }
    // Not indexed (or gone): look at the folder again.
    Status status;
    const auto files = scan(folder, status, lookup.error);
    if (status == Status::AccessDenied) {
        lookup.status = status;
        return lookup;
    }
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.index.clear();
        // Every regular file is indexed here, media or not, and assetAt filters on the second
        // look-up.
        for (const auto& file : files) s.index[idForRelativePath(file)] = file;
    }
    relative = find();
    // Still absent after the rescan: NotFound with no error.
    if (!relative) return lookup;
    if (auto asset = assetAt(folder, *relative)) {
        lookup.status = Status::Found;
        lookup.asset = std::move(asset);
    }
    return lookup;
}

std::vector<PhotoAsset> PhotoLibrary::allAssets(Status* status, std::string* error) {
    const fs::path folder = currentFolder();
    Status scanned;
    std::string why;
    // An unreadable folder yields no files, so the index is then emptied below.
    const auto files = scan(folder, scanned, why);
    if (status) *status = scanned;
    if (error) *error = why;
    std::vector<PhotoAsset> assets;
    std::map<std::string, std::string> index;
    for (const auto& file : files) {
        if (auto asset = assetAt(folder, file)) {
            // Only media files enter this index, unlike the one assetForURL builds.
            index[asset->id] = file;
            assets.push_back(std::move(*asset));
        }
    }
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.index = std::move(index);
    }
    // Newest first, and equal dates fall back to file name, ascending.
    std::stable_sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        if (a.dateMilliseconds != b.dateMilliseconds)
            return a.dateMilliseconds > b.dateMilliseconds;
        return a.fileName < b.fileName;
    });
    return assets;
}

std::optional<std::vector<std::uint8_t>> PhotoLibrary::readAsset(
    const PhotoAsset& asset, std::uint64_t offset, std::optional<std::uint64_t> length) {
    // No links: the file must still be the regular file the asset was made from.
    const int fd = ::open(asset.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // An offset at or past the end gives an empty vector rather than nothing. Size 100, offset 30
    // and length 50 read bytes 30 to 79.
    std::uint64_t want = offset < size ? size - offset : 0;
    if (length && *length < want) want = *length;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(want));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        // EINTR retries the read. End of file or another error stops the loop, and the result is
        // trimmed to the bytes read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

}  // namespace platform
