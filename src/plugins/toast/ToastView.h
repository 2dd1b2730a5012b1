// Short notices drawn over a view: a rounded, translucent black box with a title, a
// message and an optional image, placed at the top, centre or bottom of the view (or
// at a point), faded in, and faded out when its time is up or when it is tapped.
// One notice is shown at a time, process-wide: a new one replaces the current one.
//
// Main thread only. Draws on a platform::OverlayLayer, which must outlive the notices
// shown on it (the host window does).
#pragma once

#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "platform/OverlayLayer.h"

class ToastView {
  public:
    // Style of the box.
    static constexpr double kOpacity = 0.8;
    static constexpr double kCornerRadius = 20;
    static constexpr double kFontSize = 13;
    static constexpr double kHorizontalPadding = 16;
    static constexpr double kVerticalPadding = 12;
    static constexpr double kImageSize = 80;
    static constexpr double kMaxWidthShare = 0.8;
    static constexpr double kMaxHeightShare = 0.8;
    static constexpr double kFadeSeconds = 0.3;
    // Distance of a top or bottom notice from the view's edge, beyond the padding.
    static constexpr double kEdgeOffset = 20;
    static constexpr double kDefaultSeconds = 3;

    explicit ToastView(platform::OverlayLayer& layer) : layer_(layer) {}

    // 3 seconds at the bottom.
    void makeToast(const std::string& message);
    void makeToast(const std::string& message, double seconds, const platform::Json& position);
    void makeToast(const std::string& message, double seconds, const platform::Json& position,
                   double addPixelsY);
    void makeToastDurationPositionTitle(const std::string& message, double seconds,
                                        const platform::Json& position, const std::string& title);
    void makeToastDurationPositionImage(const std::string& message, double seconds,
                                        const platform::Json& position,
                                        const std::string& imagePath);
    void makeToastDurationPositionTitleImage(const std::string& message, double seconds,
                                             const platform::Json& position,
                                             const std::string& title,
                                             const std::string& imagePath);

    // Shows a built box: replaces the current notice, fades in, and starts the timer.
    void showToast(const platform::NoticeBox& box);
    void showToast(const platform::NoticeBox& box, double seconds, const platform::Json& position);
    void showToast(const platform::NoticeBox& box, double seconds, const platform::Json& position,
                   double addedPixelsY);

    // Fades out the current notice, when there is one.
    static void hideToast();
    // Fades out and removes one notice.
    static void hideToast(platform::OverlayLayer& layer, platform::OverlayLayer::ItemId item);
    static void toastTimerDidFinish(platform::OverlayLayer& layer,
                                    platform::OverlayLayer::ItemId item);
    static void handleToastTapped(platform::OverlayLayer& layer,
                                  platform::OverlayLayer::ItemId item);
    // Whether a notice is shown (or fading out).
    static bool hasCurrentToast();

    // A spinner in a small box at the centre, or at the position; not a notice.
    void makeToastActivity();
    void makeToastActivity(const platform::Json& position);
    void hideToastActivity();

    // Where the box's centre goes: "top", "center" or "bottom" (any case), or a point
    // {"x","y"}; anything else is logged and taken as "bottom".
    platform::Point centerPointForPosition(const platform::Json& position, platform::Size toast,
                                           double addedPixelsY) const;
    platform::Size sizeForString(const std::string& text, bool bold,
                                 platform::Size constrainedToSize) const;
    // The box for the texts and image, sized to hold them with the paddings; nothing
    // when there is neither text nor image. Its frame's origin is left at (0, 0).
    std::optional<platform::NoticeBox> viewForMessage(const std::string& message,
                                                      const std::string& title,
                                                      const std::string& imagePath) const;

  private:
    platform::OverlayLayer& layer_;
};
