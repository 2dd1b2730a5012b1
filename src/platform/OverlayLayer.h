// The layer over the host's web view that the shell's own screens draw on: the splash
// image with its spinner and the short notices. Items are added with a frame in the
// host view's coordinates, fade by animated opacity and go when removed; a tap on an
// item can be heard. While an item blocks input the web view beneath takes none.
//
// Main thread only. Implementations: platform/webkitgtk (GtkOverlay on the host window)
// and tests/support (a recording double whose animations the test completes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace platform {

enum class AnimationCurve { Linear, EaseIn, EaseOut };

enum class SpinnerStyle { Gray, White, WhiteLarge };

// A rounded, translucent notice box: its texts and where they sit inside it.
struct NoticeBox {
    Rect frame;
    std::string title;    // bold; empty for none
    Rect titleFrame;      // inside the box
    std::string message;  // regular; empty for none
    Rect messageFrame;    // inside the box
    double fontSize = 13;
    double cornerRadius = 20;
    double backgroundAlpha = 0.8;
    std::string imagePath;  // empty for none
    Rect imageFrame;
};

class OverlayLayer {
  public:
    using ItemId = std::uint64_t;

    virtual ~OverlayLayer() = default;

    // The host view's size in points and its device scale (pixels per point).
    virtual Size viewSize() const = 0;
    virtual double scale() const = 0;

    // The size of text in the system font of that size, wrapped to fit the constraint.
    virtual Size measureText(const std::string& text, double pointSize, bool bold,
                             Size constraint) const = 0;
    // An image file's size in points; nothing when it cannot be read as an image.
    virtual std::optional<Size> imageSize(const std::string& path) const = 0;

    // Each new item starts fully opaque, above the items already there.
    virtual ItemId addNotice(const NoticeBox& box) = 0;
    // Scaled to fill the frame; an empty path is an empty image view.
    virtual ItemId addImage(const std::string& path, Rect frame) = 0;
    virtual ItemId addSpinner(SpinnerStyle style, Point center) = 0;

    virtual void setFrame(ItemId item, Rect frame) = 0;
    virtual void setOpacity(ItemId item, double opacity) = 0;
    // Animates the opacity to the value; done (may be empty) runs once it is reached,
    // also when the item is removed first.
    virtual void animateOpacity(ItemId item, double opacity, double seconds, AnimationCurve curve,
                                std::function<void()> done) = 0;
    virtual void setTapHandler(ItemId item, std::function<void()> handler) = 0;
    // Whether the item keeps input from the web view beneath (an image over the whole
    // view does); items take none by default.
    virtual void setBlocksInput(ItemId item, bool blocks) = 0;
    virtual void remove(ItemId item) = 0;

    // Called whenever the view's size changes (one handler; empty to stop).
    virtual void setResizeHandler(std::function<void()> handler) = 0;
};

}  // namespace platform
