// The page's short notices: show a message over the host web view for two or five
// seconds at the top, centre or bottom, or take the current one away early.
//
// Actions: "show" ([0] options: "message", "duration" "short"|"long", "position"
// "top"|"center"|"bottom", "addPixelsY" number) answers Ok, or Error with the position
// or duration text; "hide" answers Ok. Main thread only.
#pragma once

#include "bridge/HSPlugin.h"

namespace platform {
class OverlayLayer;
}

class Toast : public HSPlugin {
  public:
    static constexpr const char* kInvalidPosition =
        "invalid position. valid options are 'top', 'center' and 'bottom'";
    static constexpr const char* kInvalidDuration =
        "invalid duration. valid options are 'short' and 'long'";

    explicit Toast(platform::WebView* webView);

    // Registers the class under the name "Toast".
    static void registerClass();

    void show(const HSInvokedUrlCommand& command);
    void hide(const HSInvokedUrlCommand& command);

  private:
    platform::OverlayLayer* layer() const;
};
