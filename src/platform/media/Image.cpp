/*
 * Wraps a reference-counted GdkPixbuf in a value type and offers probing, decoding, turning
 * upright, resizing, cropping and encoding around it. Each Image holds one reference: copies take
 * another reference to the same pixels, moves hand the pointer over, and the destructor drops it.
 * Transforms never change the source pixbuf; they return a new Image, the same pixels shared when
 * nothing needs to change, or an empty Image when the source is empty or gdk-pixbuf fails. decode
 * checks the header with probeImage and the pixel limit before any pixels are allocated.
 */
#include "platform/media/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace platform {

bool isPerpendicular(ImageOrientation orientation) {
    // Orientations 5 to 8 (LeftMirrored, Right, RightMirrored, Left) each include a quarter turn,
    // so width and height swap.
    const int o = static_cast<int>(orientation);
    return o >= 5 && o <= 8;
}

ImageSize sizeScaledNotCropping(ImageSize image, double targetWidth, double targetHeight) {
    // A zero or negative side gives 0x0 instead of dividing by zero.
    if (image.width <= 0 || image.height <= 0) return {};
    if (image.width == targetWidth && image.height == targetHeight)
        return {static_cast<int>(targetWidth), static_cast<int>(targetHeight)};
    // The smaller factor makes both sides fit: 4000x3000 into 1000x1000 gives min(0.25, 0.333) =
    // 0.25, so 1000x750.
    const double scale = std::min(targetWidth / image.width, targetHeight / image.height);
    // The min keeps floating-point rounding from pushing a side past the target; the cast then
    // truncates toward zero.
    const double width = std::min(image.width * scale, targetWidth);
    const double height = std::min(image.height * scale, targetHeight);
    return {static_cast<int>(width), static_cast<int>(height)};
}

std::optional<ImageInfo> probeImage(const std::filesystem::path& file) {
    gint width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
    // A missing file, an unknown format or a header without a positive size all give nothing.
    if (!format || width <= 0 || height <= 0) return std::nullopt;
    ImageInfo info;
    gchar* name = gdk_pixbuf_format_get_name(format);
    info.format = name ? name : "";
    g_free(name);
    gchar** types = gdk_pixbuf_format_get_mime_types(format);
    // Only the format's first MIME type is kept; a format with none leaves mimeType empty.
    if (types && types[0]) info.mimeType = types[0];
    g_strfreev(types);
    info.stored = {width, height};
    return info;
}

Image::Image(GdkPixbuf* adopted) : pixbuf_(adopted) {}

Image::Image(const Image& other)
    : pixbuf_(other.pixbuf_ ? GDK_PIXBUF(g_object_ref(other.pixbuf_)) : nullptr) {}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        // Copy-and-swap: the temporary takes the new reference and, when destroyed, releases the
        // one this object held.
        Image copy(other);
        std::swap(pixbuf_, copy.pixbuf_);
    }
    return *this;
}

Image::Image(Image&& other) noexcept : pixbuf_(std::exchange(other.pixbuf_, nullptr)) {}

Image& Image::operator=(Image&& other) noexcept {
    // Swapping hands this object's old pixbuf to other, whose destructor releases it.
    std::swap(pixbuf_, other.pixbuf_);
    return *this;
}

Image::~Image() {
    if (pixbuf_) g_object_unref(pixbuf_);
}

std::optional<Image> Image::decode(const std::filesystem::path& file, std::optional<ImageSize> size,
                                   std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<Image> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto info = probeImage(file);
    if (!info) return fail("not an image that can be read");
    // The product is taken in 64 bits so large header sizes cannot overflow int before the check;
    // 20000x6000 is 120 million pixels and is refused.
    if (static_cast<std::int64_t>(info->stored.width) * info->stored.height > kMaxImagePixels)
        return fail("image too large (" + std::to_string(info->stored.width) + "x" +
                    std::to_string(info->stored.height) + ")");
    // A requested size must also be positive and within the limit, because the decoded buffer has
    // that size, not the stored one.
    if (size && (size->width <= 0 || size->height <= 0 ||
                 static_cast<std::int64_t>(size->width) * size->height > kMaxImagePixels))
        return fail("bad decoding size");
    GError* gerror = nullptr;
    // FALSE means the aspect ratio is not kept, so the result is exactly the requested size and
    // callers must choose proportional sizes themselves, for example with sizeScaledNotCropping.
    GdkPixbuf* pixbuf = size ? gdk_pixbuf_new_from_file_at_scale(file.c_str(), size->width,
                                                                 size->height, FALSE, &gerror)
                             : gdk_pixbuf_new_from_file(file.c_str(), &gerror);
    if (!pixbuf) {
        // The message is copied before the GError is freed.
        const std::string why = gerror ? gerror->message : "cannot decode";
        g_clear_error(&gerror);
        return fail(why);
    }
    return Image(pixbuf);
}

ImageSize Image::size() const {
    if (!pixbuf_) return {};
    return {gdk_pixbuf_get_width(pixbuf_), gdk_pixbuf_get_height(pixbuf_)};
}

Image Image::upright(ImageOrientation orientation) const {
    if (!pixbuf_) return {};
    const auto rotate = [](GdkPixbuf* p, GdkPixbufRotation r) {
        return gdk_pixbuf_rotate_simple(p, r);
    };
    GdkPixbuf* out = nullptr;
    switch (orientation) {
        case ImageOrientation::Up:
            // Already upright: the result shares the same pixels.
            return *this;
        case ImageOrientation::UpMirrored:
            out = gdk_pixbuf_flip(pixbuf_, TRUE);
            break;
        case ImageOrientation::Down:
            out = rotate(pixbuf_, GDK_PIXBUF_ROTATE_UPSIDEDOWN);
            break;
        case ImageOrientation::DownMirrored:
            out = gdk_pixbuf_flip(pixbuf_, FALSE);
            break;
        case ImageOrientation::LeftMirrored: {
            // Rotated clockwise, then flipped horizontally; the intermediate rotation is released
            // once the flipped copy exists.
            GdkPixbuf* turned = rotate(pixbuf_, GDK_PIXBUF_ROTATE_CLOCKWISE);
            out = turned ? gdk_pixbuf_flip(turned, TRUE) : nullptr;
            if (turned) g_object_unref(turned);
            break;
        }
        case ImageOrientation::Right:
            out = rotate(pixbuf_, GDK_PIXBUF_ROTATE_CLOCKWISE);
            break;
        case ImageOrientation::RightMirrored: {
            GdkPixbuf* turned = rotate(pixbuf_, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
            out = turned ? gdk_pixbuf_flip(turned, TRUE) : nullptr;
            if (turned) g_object_unref(turned);
            break;
        }
        case ImageOrientation::Left:
            out = rotate(pixbuf_, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
            break;
    }
    // When a gdk-pixbuf call returns null, the result is an empty Image.
    return Image(out);
}

Image Image::scaled(ImageSize target) const {
    if (!pixbuf_ || target.width <= 0 || target.height <= 0) return {};
    if (target == size()) return *this;
    // Bilinear samples too few source pixels for big reductions; the box filter
    // (GDK_INTERP_HYPER is far slower) averages them all.
    const ImageSize from = size();
    // Shrinking 4000x3000 to 1000x750 more than halves both sides (2000 < 4000, 1500 < 3000), so
    // tiles are used; more than halving only one side stays bilinear.
    const bool bigReduction = target.width * 2 < from.width && target.height * 2 < from.height;
    return Image(gdk_pixbuf_scale_simple(pixbuf_, target.width, target.height,
                                         bigReduction ? GDK_INTERP_TILES : GDK_INTERP_BILINEAR));
}

Image Image::scaledAndCropped(ImageSize target) const {
    if (!pixbuf_ || target.width <= 0 || target.height <= 0) return {};
    if (target == size()) return *this;
    const ImageSize from = size();
    const double widthFactor = static_cast<double>(target.width) / from.width;
    const double heightFactor = static_cast<double>(target.height) / from.height;
    // The larger factor makes the scaled picture cover the target on both sides, and the side that
    // spills over is centred by a negative offset. For 4000x3000 into 1000x1000, scale is 1/3, the
    // scaled width 1333.3, and offsetX (1000 - 1333.3) / 2 = -166.7 cuts about 167 scaled pixels
    // from each side.
    const double scale = std::max(widthFactor, heightFactor);
    const double scaledWidth = from.width * scale, scaledHeight = from.height * scale;
    double offsetX = 0, offsetY = 0;
    if (widthFactor > heightFactor) offsetY = (target.height - scaledHeight) * 0.5;
    if (widthFactor < heightFactor) offsetX = (target.width - scaledWidth) * 0.5;
    // The new pixbuf keeps the source's alpha channel and has exactly the target size, and
    // gdk_pixbuf_scale fills all of it.
    GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(pixbuf_), 8,
                                    target.width, target.height);
    if (!out) return {};
    gdk_pixbuf_scale(pixbuf_, out, 0, 0, target.width, target.height, offsetX, offsetY, scale,
                     scale, GDK_INTERP_BILINEAR);
    return Image(out);
}

Image Image::centreSquare() const {
    if (!pixbuf_) return {};
    const ImageSize from = size();
    const int side = std::min(from.width, from.height);
    // For 4000x3000 the side is 3000, taken from x = 500, y = 0; an odd difference rounds down,
    // leaving the extra pixel on the right or bottom.
    GdkPixbuf* sub = gdk_pixbuf_new_subpixbuf(pixbuf_, (from.width - side) / 2,
                                              (from.height - side) / 2, side, side);
    if (!sub) return {};
    // A subpixbuf shares the parent's pixel memory; copying gives the result its own pixels before
    // the subpixbuf reference is dropped.
    GdkPixbuf* copy = gdk_pixbuf_copy(sub);
    g_object_unref(sub);
    return Image(copy);
}

namespace {

// Encodes into memory; key and value pass one option, and the option list ends with nullptr either
// way. Any failure, a null pixbuf included, gives empty Bytes, and the error detail is discarded.
Bytes save(GdkPixbuf* pixbuf, const char* type, const char* key, const char* value) {
    if (!pixbuf) return {};
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    const gboolean ok =
        key ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, &error, key, value, nullptr)
            : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, &error, nullptr);
    g_clear_error(&error);
    if (!ok) return {};
    // The buffer belongs to gdk-pixbuf, so it is copied out before g_free.
    Bytes bytes(reinterpret_cast<std::uint8_t*>(buffer),
                reinterpret_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

}  // namespace

Bytes Image::encodeJPEG(int quality) const {
    // Out-of-range qualities are clamped: 150 becomes "100" and -5 becomes "0".
    const std::string q = std::to_string(std::clamp(quality, 0, 100));
    if (pixbuf_ && gdk_pixbuf_get_has_alpha(pixbuf_)) {
        // JPEG has no alpha: see-through parts become white, not the colour under them.
        const ImageSize s = size();
        // Composites at full opacity over a checkerboard whose two colours are both white, which
        // amounts to a plain white background.
        GdkPixbuf* flat = gdk_pixbuf_composite_color_simple(
            pixbuf_, s.width, s.height, GDK_INTERP_NEAREST, 255, 8, 0xFFFFFF, 0xFFFFFF);
        Bytes out = save(flat, "jpeg", "quality", q.c_str());
        if (flat) g_object_unref(flat);
        return out;
    }
    return save(pixbuf_, "jpeg", "quality", q.c_str());
}

Bytes Image::encodePNG() const {
    return save(pixbuf_, "png", nullptr, nullptr);
}

}  // namespace platform
