// Still images for the camera: probe, decode (shrinking while decoding when a smaller
// size is wanted), turn upright, crop, scale, and encode as JPEG or PNG. Pixels are
// gdk-pixbuf's; metadata (EXIF) is ImageMetadata's business.
//
// Values, safe to use on any thread (one Image per thread at a time). Pictures larger
// than kMaxImagePixels are refused from their header, before any pixel is allocated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Json.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace platform {

// The most pixels a picture (decoded or produced) may have: 100 megapixels.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;

// EXIF orientation values: how the stored pixels must be turned to stand upright.
enum class ImageOrientation : int {
    Up = 1,
    UpMirrored = 2,
    Down = 3,
    DownMirrored = 4,
    LeftMirrored = 5,
    Right = 6,
    RightMirrored = 7,
    Left = 8,
};

// True for the orientations whose upright picture has width and height swapped.
bool isPerpendicular(ImageOrientation orientation);

struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size of a picture scaled to fit a target without cropping: the smaller factor
// of the two, each side at most the target, truncated to whole pixels; a picture
// already of the target size keeps it.
ImageSize sizeScaledNotCropping(ImageSize image, double targetWidth, double targetHeight);

struct ImageInfo {
    std::string format;  // "jpeg", "png", ... (gdk-pixbuf's name)
    std::string mimeType;
    ImageSize stored;  // as the pixels are stored
};

// The file's format and stored size from its header; nothing when it is not an image
// gdk-pixbuf knows.
std::optional<ImageInfo> probeImage(const std::filesystem::path& file);

class Image {
  public:
    Image() = default;
    explicit Image(GdkPixbuf* adopted);  // takes the reference
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image();

    // Decodes the file; with a size, decodes straight to that size (JPEG shrinks while
    // decoding). Nothing, with a reason, for an unreadable, corrupt or too large file.
    static std::optional<Image> decode(const std::filesystem::path& file,
                                       std::optional<ImageSize> size, std::string* error);

    bool valid() const { return pixbuf_ != nullptr; }
    ImageSize size() const;

    // The pixels turned as the orientation says, so they stand upright.
    Image upright(ImageOrientation orientation) const;
    // Scaled to exactly this size (bilinear, with the box filter for large reductions).
    Image scaled(ImageSize size) const;
    // Scaled to cover the target and cut to it, centred.
    Image scaledAndCropped(ImageSize target) const;
    // The centred square of the smaller side.
    Image centreSquare() const;

    // JPEG at a quality from 0 to 100, or PNG; empty on failure.
    Bytes encodeJPEG(int quality) const;
    Bytes encodePNG() const;

    GdkPixbuf* pixbuf() const { return pixbuf_; }

  private:
    GdkPixbuf* pixbuf_ = nullptr;
};

}  // namespace platform
