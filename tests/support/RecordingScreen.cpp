/*
 * Acts as both host screen and overlay layer for the view it attaches to, keeping overlay items in
 * a map keyed by increasing ids. Animations only record their target and completion; nothing
 * changes until finishAnimations applies the opacity and runs the completions, so the test decides
 * when they end. The screen and the last window it made point at each other, and each clears the
 * other's pointer when destroyed. Cookie clears and system opens are only recorded.
 */
#include "support/RecordingScreen.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

RecordingScreen::RecordingScreen(const platform::WebView* view, platform::Size size)
    : view_(view), size_(size) {
    platform::HostScreen::attach(view_, this);
}

RecordingScreen::~RecordingScreen() {
    platform::HostScreen::detach(view_);
    // The window may outlive the screen, and forgetScreen stops its destructor from calling back
    // into a destroyed screen.
    if (lastWindow_) lastWindow_->forgetScreen();
}

const RecordingScreen::Item* RecordingScreen::item(ItemId id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

const RecordingScreen::Item* RecordingScreen::firstOf(const std::string& kind) const {
    for (const auto& [id, item] : items_) {
        if (item.kind == kind) return &item;
    }
    return nullptr;
}

std::size_t RecordingScreen::countOf(const std::string& kind) const {
    return std::count_if(items_.begin(), items_.end(),
                         [&](const auto& entry) { return entry.second.kind == kind; });
}

void RecordingScreen::finishAnimations() {
    // Restarts from the map's start after each completion, because a completion may add, remove or
    // re-animate items. The loop ends only after a full pass finds nothing animating.
    for (bool again = true; again;) {
        again = false;
        for (auto& [id, item] : items_) {
            if (!item.animating) continue;
            item.animating = false;
            item.opacity = item.target;
            // The completion is moved out and cleared before it runs. If the completion starts a
            // new animation on this item, that animation's completion is kept rather than wiped.
            auto done = std::move(item.done);
            item.done = nullptr;
            if (done) done();
            again = true;
            break;  // the completion may have changed the map
        }
    }
}

void RecordingScreen::tap(ItemId id) {
    const auto found = items_.find(id);
    if (found == items_.end() || !found->second.tap) return;
    // The handler is copied first, so it stays alive even if it removes its own item or replaces
    // its tap handler.
    auto handler = found->second.tap;
    handler();
}

void RecordingScreen::forgetWindow(RecordingBrowserWindow* window) {
    if (lastWindow_ == window) lastWindow_ = nullptr;
}

std::unique_ptr<platform::BrowserWindow> RecordingScreen::newBrowserWindow() {
    auto window = std::make_unique<RecordingBrowserWindow>(this);
    lastWindow_ = window.get();
    ++windowsMade_;
    return window;
}

void RecordingScreen::clearCookies(bool sessionOnly, std::function<void()> done) {
    cookieClears_.push_back(sessionOnly ? "session" : "all");
    if (done) done();
}

bool RecordingScreen::openInSystem(const std::string& url) {
    if (!opens_) return false;
    opened_.push_back(url);
    return true;
}

platform::Size RecordingScreen::measureText(const std::string& text, double, bool,
                                            platform::Size constraint) const {
    // For example, 20 characters give a natural width of 140; under a 100-point width, lines =
    // ceil(1.4) = 2, so the height is 32, capped by the constraint's height.
    const double natural = 7.0 * static_cast<double>(text.size());
    const double width = std::min(natural, constraint.width);
    // A zero width gives zero lines instead of dividing by zero.
    const double lines = width > 0 ? std::ceil(natural / width) : 0;
    return {width, std::min(lines * 16, constraint.height)};
}

std::optional<platform::Size> RecordingScreen::imageSize(const std::string& path) const {
    const auto found = images_.find(path);
    if (found == images_.end()) return std::nullopt;
    return found->second;
}

RecordingScreen::ItemId RecordingScreen::add(Item item) {
    const ItemId id = next_++;
    items_.emplace(id, std::move(item));
    return id;
}

RecordingScreen::ItemId RecordingScreen::addNotice(const platform::NoticeBox& box) {
    Item item;
    item.kind = "notice";
    item.notice = box;
    item.frame = box.frame;
    return add(std::move(item));
}

RecordingScreen::ItemId RecordingScreen::addImage(const std::string& path, platform::Rect frame) {
    Item item;
    item.kind = "image";
    item.imagePath = path;
    item.frame = frame;
    return add(std::move(item));
}

RecordingScreen::ItemId RecordingScreen::addSpinner(platform::SpinnerStyle style,
                                                    platform::Point center) {
    Item item;
    item.kind = "spinner";
    item.spinner = style;
    item.frame = {center.x, center.y, 0, 0};
    return add(std::move(item));
}

void RecordingScreen::setFrame(ItemId id, platform::Rect frame) {
    if (auto found = items_.find(id); found != items_.end()) found->second.frame = frame;
}

void RecordingScreen::setOpacity(ItemId id, double opacity) {
    if (auto found = items_.find(id); found != items_.end()) found->second.opacity = opacity;
}

void RecordingScreen::animateOpacity(ItemId id, double opacity, double seconds,
                                     platform::AnimationCurve curve, std::function<void()> done) {
    const auto found = items_.find(id);
    if (found == items_.end()) {
        // An unknown id still runs the completion at once, so a caller waiting on it goes on.
        if (done) done();
        return;
    }
    Item& item = found->second;
    // A new animation replaces a running one, whose completion still runs.
    auto previous = std::move(item.done);
    item.animating = true;
    item.target = opacity;
    item.seconds = seconds;
    item.curve = curve;
    item.done = std::move(done);
    // The replaced completion runs only after the new animation is stored, so it sees the item
    // already heading to the new target.
    if (previous) previous();
}

void RecordingScreen::setTapHandler(ItemId id, std::function<void()> handler) {
    if (auto found = items_.find(id); found != items_.end()) found->second.tap = std::move(handler);
}

void RecordingScreen::setBlocksInput(ItemId id, bool blocks) {
    if (auto found = items_.find(id); found != items_.end()) found->second.blocksInput = blocks;
}

void RecordingScreen::remove(ItemId id) {
    const auto found = items_.find(id);
    if (found == items_.end()) return;
    auto done = std::move(found->second.done);
    // The entry is erased before its pending completion runs, so the completion sees the item
    // gone.
    items_.erase(found);
    if (done) done();
}

RecordingBrowserWindow::~RecordingBrowserWindow() {
    // The screen tracks only its latest window; forgetWindow ignores any other.
    if (screen_) screen_->forgetWindow(this);
}

}  // namespace testing_support
