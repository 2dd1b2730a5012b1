// The device's photo library: the pictures and videos in one folder (by default the
// user's pictures folder, XDG's "Pictures"; the shell's --photo-library option names
// another), with its sub-folders. Each image or video file is an asset with a stable id
// (the same file keeps its id across runs), a file name, a type, a size, its bytes and
// a date (EXIF date taken when the file has one, else its modification time), and is
// named by a URL "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>".
//
// Hidden files and folders and symbolic links are not part of the library, so nothing
// reached through it lies outside its folder. All operations may be called from any
// thread; they read the disk, so keep them off the main thread. The id index is rebuilt
// when a look-up misses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PhotoAsset {
    std::string id;
    std::string fileName;
    std::string extension;       // upper-cased, as in the URL ("JPG")
    std::string typeIdentifier;  // the content type ("image/jpeg")
    std::uint64_t size = 0;
    double dateMilliseconds = 0;  // since 1970
    std::filesystem::path path;   // the file itself

    std::string url() const;
};

class PhotoLibrary {
  public:
    enum class Status { Found, NotFound, AccessDenied };
    struct Lookup {
        Status status = Status::NotFound;
        std::optional<PhotoAsset> asset;
        std::string error;  // AccessDenied: why
    };

    // Empty: the user's pictures folder.
    static void setLibraryPath(const std::filesystem::path& folder);
    static std::filesystem::path libraryPath();

    // The asset a URL names ("assets-library://...?id=<id>...").
    static Lookup assetForURL(const std::string& url);
    // Every asset, newest first; AccessDenied when the folder cannot be read (a missing
    // folder is an empty library).
    static std::vector<PhotoAsset> allAssets(Status* status = nullptr,
                                             std::string* error = nullptr);
    // An asset's bytes from `offset`, at most `length` of them (all by default); nothing
    // when the file cannot be read.
    static std::optional<std::vector<std::uint8_t>> readAsset(
        const PhotoAsset& asset, std::uint64_t offset = 0,
        std::optional<std::uint64_t> length = std::nullopt);

    // The id a file at a path inside the library has (also for files not yet there).
    static std::string idForRelativePath(const std::string& relativePath);
};

}  // namespace platform
