/*
 * Keeps a main-thread map from each web view to the screen showing it: attach replaces an existing
 * entry, detach erases it, and of() returns nullptr for a view not attached.
 */
#include "platform/HostScreen.h"

#include <map>

#include "platform/MainLoop.h"

namespace platform {

namespace {

std::map<const WebView*, HostScreen*>& screens() {
    static std::map<const WebView*, HostScreen*> map;
    return map;
}

}  // namespace

void HostScreen::attach(const WebView* view, HostScreen* screen) {
    assertMainThread();
    screens()[view] = screen;
}

void HostScreen::detach(const WebView* view) {
    assertMainThread();
    screens().erase(view);
}

HostScreen* HostScreen::of(const WebView* view) {
    assertMainThread();
    const auto found = screens().find(view);
    return found == screens().end() ? nullptr : found->second;
}

}  // namespace platform
