// Tells the page when the on-screen keyboard appears and goes (with its height), lets
// it freeze the page's scrolling and close the keyboard.
//
// Actions (none sends a result): "hideKeyboardAccessoryBar" [0] bool (kept; a desktop
// keyboard has no accessory bar), "disableScroll" [0] bool, "close", "show" (logs that
// it is not supported). On the platform's keyboard will-show / will-hide for its own
// web view it evaluates the page's show or hide scripts. The preference
// "KeyboardHeight", above 0, says an on-screen keyboard of that height is in use.
// Main thread only.
#pragma once

#include <string>

#include "bridge/HSPlugin.h"

class KeyboardPlugin : public HSPlugin {
  public:
    explicit KeyboardPlugin(platform::WebView* webView);

    // Registers the class under the name "KeyboardPlugin".
    static void registerClass();

    void pluginInitialize() override;

    void hideKeyboardAccessoryBar(const HSInvokedUrlCommand& command);
    void disableScroll(const HSInvokedUrlCommand& command);
    void close(const HSInvokedUrlCommand& command);
    void show(const HSInvokedUrlCommand& command);

    bool hidesKeyboardAccessoryBar() const { return hideKeyboardAccessoryBar_; }
    void setHideKeyboardAccessoryBar(bool hide);
    bool isScrollDisabled() const { return disableScroll_; }
    void setDisableScroll(bool disable);

    // The scripts evaluated when the keyboard will show (height in points) or hide.
    static std::string showScripts(double height);
    static std::string hideScripts();
    // Installs (or removes) the page's scroll lock, which snaps every scroll back to the top.
    static std::string scrollLockScript(bool locked);
    static constexpr const char* kBlurScript =
        "if (document.activeElement && document.activeElement.blur) "
        "document.activeElement.blur();";

  private:
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    void evaluate(const std::string& script);

    bool hideKeyboardAccessoryBar_ = false;
    bool disableScroll_ = false;
};
