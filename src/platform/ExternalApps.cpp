/*
 * Looks up GIO's default application for a URL's scheme and launches it there; openURL checks for
 * such an application first, so a scheme nobody handles returns false.
 */
#include "platform/ExternalApps.h"

#include <gio/gio.h>

#include "platform/URL.h"

namespace platform {

bool ExternalApps::canOpenURL(const std::string& url) {
    const auto scheme = URL::peekScheme(url);
    if (!scheme) return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme->c_str());
    if (!app) return false;
    g_object_unref(app);
    return true;
}

bool ExternalApps::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

}  // namespace platform
