/*
 * Lays out, places and times the notices drawn on an overlay layer. The make* overloads build a
 * NoticeBox with viewForMessage and pass it to showToast, which hides the current notice, centres
 * the new box, fades it in and then posts a timer that hides it. The current notice and the
 * activity spinner live in function-local statics shared by every ToastView. A notice is
 * identified by its layer and item, so late callbacks from a replaced notice change nothing.
 */
#include "plugins/toast/ToastView.h"

#include <strings.h>

#include <algorithm>

#include "platform/Log.h"

using platform::OverlayLayer;

namespace {

// The notice on screen; a new one replaces it, and a fading one stays current until it
// is gone so that hide() still finds it.
struct CurrentToast {
    // Layer and item of the current notice; a null layer means there is none.
    OverlayLayer* layer = nullptr;
    OverlayLayer::ItemId item = 0;
    // The pending hide timer, or 0 while the notice is still fading in or after the timer has
    // fired.
    platform::MainLoop::TimerId timer = 0;
};

CurrentToast& current() {
    static CurrentToast toast;
    return toast;
}

// The one activity spinner, shared in the same way; a null layer means none is shown.
struct Activity {
    OverlayLayer* layer = nullptr;
    OverlayLayer::ItemId item = 0;
};

Activity& activity() {
    static Activity a;
    return a;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

void ToastView::makeToast(const std::string& message) {
    makeToast(message, kDefaultSeconds, "bottom");
}

void ToastView::makeToast(const std::string& message, double seconds,
                          const platform::Json& position) {
    makeToast(message, seconds, position, 0);
}

void ToastView::makeToast(const std::string& message, double seconds,
                          const platform::Json& position, double addPixelsY) {
    // With no message, title or image there is no box, so nothing is shown and the current notice
    // stays.
    if (const auto box = viewForMessage(message, "", "")) {
        showToast(*box, seconds, position, addPixelsY);
    }
}

void ToastView::makeToastDurationPositionTitle(const std::string& message, double seconds,
                                               const platform::Json& position,
                                               const std::string& title) {
    makeToastDurationPositionTitleImage(message, seconds, position, title, "");
}

void ToastView::makeToastDurationPositionImage(const std::string& message, double seconds,
                                               const platform::Json& position,
                                               const std::string& imagePath) {
    makeToastDurationPositionTitleImage(message, seconds, position, "", imagePath);
}

void ToastView::makeToastDurationPositionTitleImage(const std::string& message, double seconds,
                                                    const platform::Json& position,
                                                    const std::string& title,
                                                    const std::string& imagePath) {
    if (const auto box = viewForMessage(message, title, imagePath)) {
        showToast(*box, seconds, position, 0);
    }
}

void ToastView::showToast(const platform::NoticeBox& box) {
    showToast(box, kDefaultSeconds, "bottom", 0);
}

void ToastView::showToast(const platform::NoticeBox& box, double seconds,
                          const platform::Json& position) {
    showToast(box, seconds, position, 0);
}

void ToastView::showToast(const platform::NoticeBox& box, double seconds,
                          const platform::Json& position, double addedPixelsY) {
    // Hiding first keeps one notice at a time: the old one fades out while the new one fades in.
    hideToast();
    platform::NoticeBox placed = box;
    const platform::Size size{box.frame.width, box.frame.height};
    // Only the size of the given frame is kept; its origin is replaced so that the box's centre
    // lands on the computed point.
    placed.frame =
        platform::Rect::centeredAt(centerPointForPosition(position, size, addedPixelsY), size);
    OverlayLayer& layer = layer_;
    const OverlayLayer::ItemId item = layer.addNotice(placed);
    // Starts invisible so that the fade below brings it up to kOpacity over kFadeSeconds.
    layer.setOpacity(item, 0);
    layer.setBlocksInput(item, true);
    // The callbacks hold the layer by reference and the item by value, so the layer has to outlive
    // its notices.
    layer.setTapHandler(item, [&layer, item] { handleToastTapped(layer, item); });
    current() = {&layer, item, 0};
    layer.animateOpacity(item, kOpacity, kFadeSeconds, platform::AnimationCurve::EaseOut,
                         [&layer, item, seconds] {
                             CurrentToast& now = current();
                             // If another notice replaced this one during its fade-in, no timer is
                             // started for it.
                             if (now.layer != &layer || now.item != item) return;
                             now.timer = platform::MainLoop::postAfter(
                                 seconds, [&layer, item] { toastTimerDidFinish(layer, item); });
                         });
}

void ToastView::hideToast() {
    CurrentToast& now = current();
    if (now.layer) hideToast(*now.layer, now.item);
}

void ToastView::hideToast(OverlayLayer& layer, OverlayLayer::ItemId item) {
    CurrentToast& now = current();
    if (now.layer == &layer && now.item == item) {
        if (now.timer) platform::MainLoop::cancel(now.timer);
        // Once hiding starts, the notice is no longer current, so hasCurrentToast() answers false
        // during the fade-out and a later hideToast() leaves it alone.
        now = {};
    }
    // Clearing the tap handler keeps a tap during the fade-out from starting the hide a second
    // time.
    layer.setTapHandler(item, {});
    layer.animateOpacity(item, 0, kFadeSeconds, platform::AnimationCurve::EaseIn,
                         [&layer, item] { layer.remove(item); });
}

void ToastView::toastTimerDidFinish(OverlayLayer& layer, OverlayLayer::ItemId item) {
    CurrentToast& now = current();
    // Zeroing the timer first keeps hideToast from cancelling a timer that has already fired.
    if (now.layer == &layer && now.item == item) now.timer = 0;  // it has fired
    hideToast(layer, item);
}

void ToastView::handleToastTapped(OverlayLayer& layer, OverlayLayer::ItemId item) {
    hideToast(layer, item);
}

bool ToastView::hasCurrentToast() {
    return current().layer != nullptr;
}

void ToastView::makeToastActivity() {
    makeToastActivity("center");
}

void ToastView::makeToastActivity(const platform::Json& position) {
    // While a spinner is shown, further calls are ignored, even from a ToastView on another layer.
    if (activity().layer) return;
    // 100 by 100 is the size used to place the spinner, so at "top" its centre is 50 + 12 + 20 =
    // 82 from the edge.
    const platform::Point center = centerPointForPosition(position, {100, 100}, 0);
    activity() = {&layer_, layer_.addSpinner(platform::SpinnerStyle::WhiteLarge, center)};
}

void ToastView::hideToastActivity() {
    Activity& a = activity();
    // Only a ToastView on the layer that shows the spinner removes it.
    if (a.layer != &layer_) return;
    layer_.remove(a.item);
    a = {};
}

platform::Point ToastView::centerPointForPosition(const platform::Json& position,
                                                  platform::Size toast, double addedPixelsY) const {
    const platform::Size view = layer_.viewSize();
    const double x = view.width / 2;
    // Example with a 400 by 800 view, a box 60 high and addedPixelsY 0: x is 200; "top" gives y =
    // 30 + 12 + 20 = 62, "center" gives 400, and "bottom" gives 800 - 30 - 12 - 20 = 738.
    if (position.is_string()) {
        const std::string& name = position.get_ref<const std::string&>();
        if (equalsIgnoringCase(name, "top")) {
            return {x, toast.height / 2 + kVerticalPadding + kEdgeOffset + addedPixelsY};
        }
        if (equalsIgnoringCase(name, "center")) return {x, view.height / 2 + addedPixelsY};
        if (equalsIgnoringCase(name, "bottom")) {
            return {x,
                    view.height - toast.height / 2 - kVerticalPadding - kEdgeOffset + addedPixelsY};
        }
    } else if (position.is_object() && position.value("x", platform::Json()).is_number() &&
               position.value("y", platform::Json()).is_number()) {
        // A point is used as the centre as it is; addedPixelsY does not move it.
        return {position["x"].get<double>(), position["y"].get<double>()};
    }
    platform::log("Warning: Invalid position for toast.");
    // The fallback passes a valid name, so the recursion stops after one step.
    return centerPointForPosition("bottom", toast, addedPixelsY);
}

platform::Size ToastView::sizeForString(const std::string& text, bool bold,
                                        platform::Size constrainedToSize) const {
    return layer_.measureText(text, kFontSize, bold, constrainedToSize);
}

std::optional<platform::NoticeBox> ToastView::viewForMessage(const std::string& message,
                                                             const std::string& title,
                                                             const std::string& imagePath) const {
    if (message.empty() && title.empty() && imagePath.empty()) return std::nullopt;
    const platform::Size view = layer_.viewSize();
    platform::NoticeBox box;
    box.fontSize = kFontSize;
    box.cornerRadius = kCornerRadius;
    box.backgroundAlpha = kOpacity;

    double imageWidth = 0;
    double imageHeight = 0;
    double imageLeft = 0;
    if (!imagePath.empty()) {
        box.imagePath = imagePath;
        imageLeft = kHorizontalPadding;
        imageWidth = kImageSize;
        imageHeight = kImageSize;
        box.imageFrame = {kHorizontalPadding, kVerticalPadding, kImageSize, kImageSize};
    }
    // The image's width is taken off the text's width limit, since the texts sit to the right of
    // the image.
    const platform::Size limit{view.width * kMaxWidthShare - imageWidth,
                               view.height * kMaxHeightShare};

    platform::Size titleSize;
    double titleTop = 0;
    double titleLeft = 0;
    if (!title.empty()) {
        titleSize = sizeForString(title, true, limit);
        titleTop = kVerticalPadding;
        titleLeft = imageLeft + imageWidth + kHorizontalPadding;
        box.title = title;
    }
    platform::Size messageSize;
    double messageTop = 0;
    double messageLeft = 0;
    if (!message.empty()) {
        messageSize = sizeForString(message, false, limit);
        // Without a title, titleTop and its height are 0, so the message starts at the top
        // padding, 12.
        messageTop = titleTop + titleSize.height + kVerticalPadding;
        messageLeft = imageLeft + imageWidth + kHorizontalPadding;
        box.message = message;
    }
    // Example with no image, a title of 100 by 16 and a message of 200 by 32: both start at left
    // 16, the message top is 12 + 16 + 12 = 40, the width is max(32, 16 + 200 + 16) = 232, and the
    // text bottom is 72, so the height is max(84, 24) = 84.
    const double longerWidth = std::max(titleSize.width, messageSize.width);
    const double longerLeft = std::max(titleLeft, messageLeft);
    const double width = std::max(imageWidth + kHorizontalPadding * 2,
                                  longerLeft + longerWidth + kHorizontalPadding);
    // A title without a message still needs its own height below it.
    const double textBottom =
        std::max(messageTop + messageSize.height, titleTop + titleSize.height);
    // With only an image, the text bottom is 0, so the box is 80 + 24 = 104 high and 80 + 32 = 112
    // wide.
    const double height =
        std::max(textBottom + kVerticalPadding, imageHeight + kVerticalPadding * 2);
    box.frame = {0, 0, width, height};
    box.titleFrame = {titleLeft, titleTop, titleSize.width, titleSize.height};
    // An absent title or message keeps a zero-sized frame at (0, 0).
    box.messageFrame = {messageLeft, messageTop, messageSize.width, messageSize.height};
    return box;
}
