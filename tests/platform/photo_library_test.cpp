/*
 * Tests PhotoLibrary over a temporary folder. Listing returns images and videos newest first. Text
 * files, files inside a dot-folder and symlinks to files outside the library are left out. Each
 * asset's id comes from its path relative to the library, and its assets-library URL carries that
 * id, so a URL can be looked up again after the library path is reset. A missing library lists as
 * empty with status Found, while a folder that cannot be read gives AccessDenied.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/PhotoLibrary.h"

namespace fs = std::filesystem;
using platform::PhotoLibrary;

namespace {

class PhotoLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("hs-photos-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "library" / "Trip");
        fs::create_directories(root_ / "library" / ".thumbnails");
        fs::create_directories(root_ / "outside");
        PhotoLibrary::setLibraryPath(root_ / "library");
    }
    void TearDown() override {
        PhotoLibrary::setLibraryPath({});
        fs::remove_all(root_);
    }
    // Backdating the modification time by ageSeconds controls the listing order.
    void write(const fs::path& path, const std::string& bytes, int ageSeconds) {
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path,
                            fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    fs::path root_;
};

TEST_F(PhotoLibraryTest, ListsTheImagesAndVideosNewestFirstWithStableIds) {
    // The ages are 300, 100 and 200 s, so the expected order is beach.JPG, clip.mp4, old.png.
    write(root_ / "library" / "old.png", "png bytes", 300);
    write(root_ / "library" / "Trip" / "beach.JPG", "jpg", 100);
    write(root_ / "library" / "clip.mp4", "video", 200);
    write(root_ / "library" / "notes.txt", "not a picture", 10);
    write(root_ / "library" / ".thumbnails" / "t.png", "hidden", 10);
    write(root_ / "outside" / "secret.png", "outside", 10);
    fs::create_symlink(root_ / "outside" / "secret.png", root_ / "library" / "link.png");

    PhotoLibrary::Status status;
    const auto assets = PhotoLibrary::allAssets(&status);
    EXPECT_EQ(status, PhotoLibrary::Status::Found);
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0].fileName, "beach.JPG");
    EXPECT_EQ(assets[1].fileName, "clip.mp4");
    EXPECT_EQ(assets[2].fileName, "old.png");
    EXPECT_EQ(assets[0].typeIdentifier, "image/jpeg");
    EXPECT_EQ(assets[1].typeIdentifier, "video/mp4");
    // The size is the byte count of the file: "jpg" is 3.
    EXPECT_EQ(assets[0].size, 3u);
    const std::string id = PhotoLibrary::idForRelativePath("Trip/beach.JPG");
    EXPECT_EQ(assets[0].id, id);
    // The URL keeps the extension in its original case, both in the path and in ext.
    EXPECT_EQ(assets[0].url(), "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG");

    // Found by URL, also by a fresh index (as in a new run).
    PhotoLibrary::setLibraryPath(root_ / "library");
    const auto found = PhotoLibrary::assetForURL(assets[0].url());
    ASSERT_EQ(found.status, PhotoLibrary::Status::Found);
    EXPECT_EQ(PhotoLibrary::readAsset(*found.asset), (std::vector<std::uint8_t>{'j', 'p', 'g'}));
}

TEST_F(PhotoLibraryTest, UnknownIdsLinksAndMissingFoldersAreNotFound) {
    write(root_ / "outside" / "secret.png", "outside", 10);
    fs::create_symlink(root_ / "outside" / "secret.png", root_ / "library" / "link.png");
    const std::string linkId = PhotoLibrary::idForRelativePath("link.png");
    // The four URLs are: a symlink's id, an unknown id, a URL with no id, and a different scheme.
    const std::vector<std::string> urls = {
        "assets-library://asset/asset.PNG?id=" + linkId + "&ext=PNG",
        "assets-library://asset/asset.PNG?id=nope&ext=PNG", "assets-library://asset/asset.PNG",
        "http://x/?id=" + linkId};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(PhotoLibrary::assetForURL(url).status, PhotoLibrary::Status::NotFound);
    }
    PhotoLibrary::setLibraryPath(root_ / "missing");
    PhotoLibrary::Status status;
    // A library folder that does not exist counts as empty, not as an error.
    EXPECT_TRUE(PhotoLibrary::allAssets(&status).empty());
    EXPECT_EQ(status, PhotoLibrary::Status::Found);
}

TEST_F(PhotoLibraryTest, AnUnreadableFolderIsRefused) {
    // The root user can read a folder even with mode 0, which would defeat the check.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    ::chmod((root_ / "library").c_str(), 0);
    PhotoLibrary::Status status;
    PhotoLibrary::allAssets(&status);
    EXPECT_EQ(status, PhotoLibrary::Status::AccessDenied);
    EXPECT_EQ(PhotoLibrary::assetForURL("assets-library://asset/asset.PNG?id=x&ext=PNG").status,
              PhotoLibrary::Status::AccessDenied);
    ::chmod((root_ / "library").c_str(), 0755);
}

}  // namespace
