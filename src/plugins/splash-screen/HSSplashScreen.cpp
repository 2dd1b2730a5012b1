/*
 * Covers the host screen's overlay layer with the launch image and an optional spinner.
 * pluginInitialize subscribes to page loads of its own web view and calls setVisible(true). That
 * creates an input-blocking image item and a centred spinner. setVisible(false), from hide or
 * pageDidLoad, fades the items out or removes them at once. updateImage picks the image name from
 * the app's info dictionary, the device and the orientation, rebuilds the items when the name
 * changes, and sizes the image through updateBounds. It runs on creation and on each resize of the
 * layer. Callbacks hold a shared lifeline pointer that the destructor nulls. Preferences are read
 * at each use.
 */
#include "plugins/splash-screen/HSSplashScreen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSNotifications.h"
#include "bridge/HSPluginRegistry.h"
#include "host/HSInterfaceOrientation.h"
#include "platform/AppFolders.h"
#include "platform/HostScreen.h"
#include "platform/Log.h"

namespace {

// Fade length when "FadeSplashScreenDuration" is missing, unreadable or negative.
constexpr double kDefaultFadeSeconds = 0.25;

// Example: false, 0, "0", "no" and "NO" are false. "No", "off", null or an object are not, so they
// keep the default behaviour.
bool isFalse(const platform::Json& value) {
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number()) return value.get<double>() == 0;
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        return s == "false" || s == "0" || s == "no" || s == "NO";
    }
    return false;
}

// strtod reads a leading number: "1.5s" gives 1.5, while "abc" or an empty string give nothing.
std::optional<double> numberOf(const platform::Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str()) return d;
    }
    return std::nullopt;
}

bool isLandscape(long orientation) {
    return orientation == HSInterfaceOrientation::LandscapeRight ||
           orientation == HSInterfaceOrientation::LandscapeLeft;
}

}  // namespace

HSSplashScreen::HSSplashScreen(platform::WebView* webView)
    : HSPlugin(webView), lifeline_(std::make_shared<HSSplashScreen*>(this)) {
    registerAction("show", &HSSplashScreen::show);
    registerAction("hide", &HSSplashScreen::hide);
}

HSSplashScreen::~HSSplashScreen() {
    *lifeline_ = nullptr;
    destroyViews();
}

void HSSplashScreen::registerClass() {
    HSPluginRegistry::shared().registerClass<HSSplashScreen>("HSSplashScreen");
}

void HSSplashScreen::dispose() {
    destroyViews();
    HSPlugin::dispose();
}

void HSSplashScreen::pluginInitialize() {
    // Only page loads of this plugin's own web view are observed, with this object as owner.
    platform::NotificationCenter::defaultCenter().addObserver(
        kHSPageDidLoadNotification, webView(),
        [this](const platform::Notification&) { pageDidLoad(); }, this);
    // visible_ starts false, so this call creates the views.
    setVisible(true);
}

void HSSplashScreen::show(const HSInvokedUrlCommand&) {
    setVisible(true);
}

void HSSplashScreen::hide(const HSInvokedUrlCommand&) {
    setVisible(false);
}

void HSSplashScreen::pageDidLoad() {
    const auto autoHide = setting("AutoHideSplashScreen");
    // A missing preference hides the splash, as does any value isFalse does not accept.
    if (!(autoHide && isFalse(*autoHide))) setVisible(false);
}

std::optional<platform::Json> HSSplashScreen::setting(const char* key) const {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return std::nullopt;
    // Keys are looked up lower-cased: "FadeSplashScreen" becomes "fadesplashscreen".
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& settings = delegate->settings();
    const auto found = settings.find(lower);
    if (found == settings.end()) return std::nullopt;
    return *found;
}

platform::SpinnerStyle HSSplashScreen::spinnerStyle() const {
    const auto indicator = setting("TopActivityIndicator");
    const std::string style =
        indicator && indicator->is_string() ? indicator->get<std::string>() : "";
    if (style == "whiteLarge") return platform::SpinnerStyle::WhiteLarge;
    if (style == "white") return platform::SpinnerStyle::White;
    // A missing or non-string preference, or any other string, gives gray.
    return platform::SpinnerStyle::Gray;
}

platform::OverlayLayer* HSSplashScreen::layer() const {
    platform::HostScreen* screen = platform::HostScreen::of(webView());
    // Null when the web view has no host screen.
    return screen ? &screen->overlayLayer() : nullptr;
}

void HSSplashScreen::setVisible(bool visible) {
    // Repeated show or hide calls do nothing, also while a fade runs.
    if (visible == visible_) return;
    // Set before any fade, so its completion sees a later show and keeps the views.
    visible_ = visible;

    double seconds = kDefaultFadeSeconds;
    // Example: "2" gives 2 seconds, and "-1" keeps 0.25. A false "FadeSplashScreen" then forces 0
    // whatever the duration.
    if (const auto duration = setting("FadeSplashScreenDuration")) {
        if (const auto d = numberOf(*duration); d && *d >= 0) seconds = *d;
    }
    if (const auto fade = setting("FadeSplashScreen"); fade && isFalse(*fade)) seconds = 0;

    if (visible) {
        // Items left from an unfinished fade are reused, not rebuilt.
        if (!imageView_) createViews();
        return;
    }
    if (!imageView_ && !activityView_) return;
    // Without a layer nothing can be animated, so the items go at once.
    if (seconds == 0 || !viewsLayer_) {
        destroyViews();
        return;
    }
    // Both fades end together; the last one to finish takes the views away, unless the
    // splash was shown again meanwhile.
    auto finish = [life = lifeline_] {
        HSSplashScreen* self = *life;
        if (self && !self->visible_) self->destroyViews();
    };
    if (activityView_) {
        // The spinner's fade has no completion; the image's completion removes both items.
        viewsLayer_->animateOpacity(*activityView_, 0, seconds, platform::AnimationCurve::Linear,
                                    {});
    }
    if (imageView_) {
        viewsLayer_->animateOpacity(*imageView_, 0, seconds, platform::AnimationCurve::Linear,
                                    finish);
    }
}

void HSSplashScreen::createViews() {
    platform::OverlayLayer* overlay = layer();
    // The flag stays visible with nothing shown. A later hide finds no items and returns, and a
    // later show tries again.
    if (!overlay) {
        platform::log("HSSplashScreen: no screen to show the splash image on.");
        return;
    }
    viewsLayer_ = overlay;
    // A desktop is a tablet: the host's autorotation keeps its default while the image
    // shows, so there is nothing to switch off here.
    const platform::SpinnerStyle spinner = spinnerStyle();
    const platform::Size size = overlay->viewSize();
    // The image keeps the page from taking input while it shows.
    imageView_ = overlay->addImage("", {0, 0, size.width, size.height});
    overlay->setBlocksInput(*imageView_, true);
    const auto showSpinner = setting("ShowSplashScreenSpinner");
    if (!(showSpinner && isFalse(*showSpinner))) {
        activityView_ = overlay->addSpinner(spinner, {size.width / 2, size.height / 2});
    }
    // Each resize re-checks the image name and bounds through the lifeline.
    overlay->setResizeHandler([life = lifeline_] {
        if (HSSplashScreen* self = *life) self->updateImage();
    });
    // Clearing the name makes the updateImage call below always rebuild the image item.
    curImageName_.clear();
    updateImage();
}

void HSSplashScreen::destroyViews() {
    // A second call, or one after createViews found no layer, returns here.
    if (!viewsLayer_) return;
    platform::OverlayLayer* overlay = viewsLayer_;
    viewsLayer_ = nullptr;
    // The handler is cleared before the items go, so a resize cannot touch removed items.
    overlay->setResizeHandler({});
    if (imageView_) overlay->remove(*imageView_);
    if (activityView_) overlay->remove(*activityView_);
    imageView_.reset();
    activityView_.reset();
    curImageName_.clear();
    curImagePath_.clear();
}

HSSplashScreen::Device HSSplashScreen::getCurrentDevice() const {
    Device device;
    // Always a tablet. Retina only at a scale of exactly 2.0, so 1.0 or 3.0 are not.
    device.iPad = true;
    const platform::OverlayLayer* overlay = viewsLayer_ ? viewsLayer_ : layer();
    device.retina = overlay && overlay->scale() == 2.0;
    return device;
}

long HSSplashScreen::currentOrientation() const {
    const platform::OverlayLayer* overlay = viewsLayer_ ? viewsLayer_ : layer();
    if (!overlay) return HSInterfaceOrientation::Portrait;
    const platform::Size size = overlay->viewSize();
    // Wider than tall is landscape; a square view counts as portrait.
    return size.width > size.height ? HSInterfaceOrientation::LandscapeRight
                                    : HSInterfaceOrientation::Portrait;
}

std::string HSSplashScreen::getImageName(long orientation, unsigned supportedMask,
                                         const Device& device, const std::string& base) {
    // Bits 3 and 4 of the mask count as landscape, bits 1 and 2 as portrait.
    const bool landscape = supportedMask & ((1u << 3) | (1u << 4));
    const bool portrait = supportedMask & ((1u << 1) | (1u << 2));
    const bool both = landscape && portrait;
    if (device.iPhone5) return base + "-568h";
    if (device.iPhone6) return base + "-667h";
    if (device.iPhone6Plus) {
        if (both) return isLandscape(orientation) ? base + "-Landscape-736h" : base + "-736h";
        return landscape ? base + "-Landscape-736h" : base + "-736h";
    }
    if (device.iPad) {
        // Example: base "Default", a mask with bits 1 and 3 and a landscape view give
        // "Default-Landscape". A mask with only bit 1, or an empty mask, gives "Default-Portrait"
        // in any orientation.
        if (both) return base + (isLandscape(orientation) ? "-Landscape" : "-Portrait");
        return base + (landscape ? "-Landscape" : "-Portrait");
    }
    return base;
}

std::optional<std::string> HSSplashScreen::imagePathForName(const std::string& name, bool retina) {
    // Names come from Info.json: keep them inside the app folder.
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos) {
        return std::nullopt;
    }
    if (retina) {
        // A missing @2x file falls through to the plain names.
        if (auto path = platform::AppFolders::pathForResource(name + "@2x", "png")) {
            return path->string();
        }
    }
    for (const char* type : {"png", "jpg"}) {
        if (auto path = platform::AppFolders::pathForResource(name, type)) return path->string();
    }
    return std::nullopt;
}

void HSSplashScreen::updateImage() {
    platform::OverlayLayer* overlay = viewsLayer_;
    if (!overlay || !imageView_) return;
    const auto& info = platform::AppFolders::infoDictionary();
    std::string base = "Default";
    if (const auto file = info.find("UILaunchImageFile"); file != info.end() && file->is_string()) {
        // The extension is dropped: "Launch.png" gives "Launch". A non-string value keeps
        // "Default".
        base = std::filesystem::path(file->get<std::string>()).replace_extension().string();
    }
    unsigned mask = 0;
    for (long o : HSInterfaceOrientation::parseInterfaceOrientations(
             info.value("UISupportedInterfaceOrientations", platform::Json::array()))) {
        // Each supported orientation o sets bit 1 << o, the mask getImageName expects.
        mask |= 1u << o;
    }
    const Device device = getCurrentDevice();
    const std::string name = getImageName(currentOrientation(), mask, device, base);
    // An unchanged name, as on most resizes, keeps the items and only resizes the image.
    if (name != curImageName_) {
        curImageName_ = name;
        const auto path = imagePathForName(name, device.retina);
        // A path is kept only when the layer can read its image size; otherwise the new item gets
        // an empty path.
        curImagePath_ = path && overlay->imageSize(*path) ? *path : "";
        // A new image view in the old one's place, under the spinner.
        const platform::Size size = overlay->viewSize();
        overlay->remove(*imageView_);
        imageView_ = overlay->addImage(curImagePath_, {0, 0, size.width, size.height});
        overlay->setBlocksInput(*imageView_, true);
        // The spinner is re-added so it stays above the new image.
        if (activityView_) {
            overlay->remove(*activityView_);
            activityView_ = overlay->addSpinner(spinnerStyle(), {size.width / 2, size.height / 2});
        }
    }
    if (curImagePath_.empty()) {
        // The warning repeats on each later call while the file is missing, and the bounds are
        // left as they are.
        platform::logf("WARNING: The splashscreen image named %@ was not found", name);
        return;
    }
    updateBounds();
}

void HSSplashScreen::updateBounds() {
    platform::OverlayLayer* overlay = viewsLayer_;
    if (!overlay || !imageView_ || curImagePath_.empty()) return;
    const auto image = overlay->imageSize(curImagePath_);
    if (!image) return;
    double w = image->width;
    double h = image->height;
    // A @2x file's pixels are halved to points: 2048 by 1536 becomes 1024 by 768.
    if (curImagePath_.find("@2x.") != std::string::npos) {
        w /= 2;
        h /= 2;
    }
    // The window stands for the screen; a tablet never turns the image.
    const platform::Size screen = overlay->viewSize();
    if (!(w == screen.width && h == screen.height) && w > 0 && h > 0) {
        const platform::Size view = overlay->viewSize();
        // Otherwise the image fills the view, keeping its aspect. For a 1280 by 800 view and a
        // 1024 by 768 image, the view ratio 1.6 is above 1.33, so the scale is 1280/1024 = 1.25.
        // That gives 1280 by 960, extending past the bottom edge.
        const double scale = view.width / view.height > w / h ? view.width / w : view.height / h;
        w *= scale;
        h *= scale;
    }
    // The frame stays at the origin, so any overflow lies to the right or below.
    overlay->setFrame(*imageView_, {0, 0, w, h});
}
