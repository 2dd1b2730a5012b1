// Image operations of the camera: scaling with and without cropping, and turning a
// picture upright from its capture orientation. A failed scale logs "could not scale
// image" and gives an invalid image.
//
// Pure functions on values; any thread.
#pragma once

#include "platform/media/Image.h"

platform::Image imageByScalingAndCroppingForSize(const platform::Image& image,
                                                 platform::ImageSize target);
platform::Image imageByScalingNotCroppingForSize(const platform::Image& image, double targetWidth,
                                                 double targetHeight);
platform::Image imageCorrectedForCaptureOrientation(const platform::Image& image,
                                                    platform::ImageOrientation orientation);
