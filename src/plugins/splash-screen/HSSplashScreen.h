// Covers the host's web view with the application's launch image (and a spinner) from
// start-up until the first page has loaded, or until the page hides it; the page can
// show it again. The image is chosen by name from the app folder for the device, the
// orientations the application supports and the current orientation; the window's
// size and scale stand for the screen's, and a desktop is a tablet.
//
// Actions: "show", "hide" (no result). Preferences: "AutoHideSplashScreen",
// "FadeSplashScreen", "FadeSplashScreenDuration", "ShowSplashScreenSpinner",
// "TopActivityIndicator". Main thread only; must be a start-up plugin to cover the
// first load.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/HSPlugin.h"
#include "platform/Json.h"
#include "platform/OverlayLayer.h"

class HSSplashScreen : public HSPlugin {
  public:
    // What the image choice knows of the device.
    struct Device {
        bool iPhone = false;
        bool iPad = false;
        bool iPhone5 = false;
        bool iPhone6 = false;
        bool iPhone6Plus = false;
        bool retina = false;
    };

    explicit HSSplashScreen(platform::WebView* webView);
    ~HSSplashScreen() override;

    // Registers the class under the name "HSSplashScreen".
    static void registerClass();

    void pluginInitialize() override;
    void dispose() override;

    void show(const HSInvokedUrlCommand& command);
    void hide(const HSInvokedUrlCommand& command);

    void pageDidLoad();
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    const std::string& currentImageName() const { return curImageName_; }

    Device getCurrentDevice() const;
    // The launch image's name for the orientation (platform numbers 1-4), the mask of
    // supported orientations (bit 1 << o) and the device; base is the bundle's
    // "UILaunchImageFile" without its extension, or "Default".
    static std::string getImageName(long orientation, unsigned supportedMask, const Device& device,
                                    const std::string& base);
    // The image file for a name in the app folder: "<name>@2x.png" on a retina screen,
    // then "<name>.png", "<name>.jpg"; nothing when none exists.
    static std::optional<std::string> imagePathForName(const std::string& name, bool retina);

  private:
    void createViews();
    void destroyViews();
    void updateImage();
    void updateBounds();
    platform::OverlayLayer* layer() const;
    platform::SpinnerStyle spinnerStyle() const;
    std::optional<platform::Json> setting(const char* key) const;
    long currentOrientation() const;

    std::optional<platform::OverlayLayer::ItemId> imageView_;
    std::optional<platform::OverlayLayer::ItemId> activityView_;
    platform::OverlayLayer* viewsLayer_ = nullptr;  // the layer the views are on
    std::string curImageName_;
    std::string curImagePath_;
    bool visible_ = false;
    std::shared_ptr<HSSplashScreen*> lifeline_;
};
