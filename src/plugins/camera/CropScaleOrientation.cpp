/*
 * Wraps platform::Image operations with the size check and failure log the camera depends on. The
 * crop variant relies on scaledAndCropped alone, while the fit variant first computes the fitted
 * size itself.
 */
#include "plugins/camera/CropScaleOrientation.h"

#include "platform/Log.h"

platform::Image imageByScalingAndCroppingForSize(const platform::Image& image,
                                                 platform::ImageSize target) {
    platform::Image out = image.scaledAndCropped(target);
    if (!out.valid()) platform::log("could not scale image");
    return out;
}

platform::Image imageByScalingNotCroppingForSize(const platform::Image& image, double targetWidth,
                                                 double targetHeight) {
    // A target that fits to zero in either dimension skips the scale and yields an invalid image,
    // which is then logged like any failed scale.
    const platform::ImageSize size =
        platform::sizeScaledNotCropping(image.size(), targetWidth, targetHeight);
    platform::Image out =
        size.width > 0 && size.height > 0 ? image.scaled(size) : platform::Image();
    if (!out.valid()) platform::log("could not scale image");
    return out;
}

// Every one of the eight orientations is turned upright; mirrored captures are
// mirrored back rather than left as they came.
platform::Image imageCorrectedForCaptureOrientation(const platform::Image& image,
                                                    platform::ImageOrientation orientation) {
    return image.upright(orientation);
}
