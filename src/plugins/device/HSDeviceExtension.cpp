/*
 * Creates the installation identifier once and keeps it in user defaults.
 */
#include "plugins/device/HSDeviceExtension.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/UserDefaults.h"

std::string uniqueAppInstanceIdentifier(platform::UserDefaults& defaults) {
    // Two first requests on different threads must not make two identifiers.
    static std::mutex creating;
    // The lock spans the read, the creation and the store, so two first calls in this process
    // cannot each create an identifier.
    std::lock_guard lock(creating);
    std::string uuid = defaults.stringForKey(kHSUUIDKey);
    if (!uuid.empty()) return uuid;
    gchar* fresh = g_uuid_string_random();
    uuid = fresh;
    g_free(fresh);
    // The identifier that is stored and returned is upper case.
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    defaults.setObject(kHSUUIDKey, uuid);
    defaults.synchronize();
    return uuid;
}

std::string uniqueAppInstanceIdentifier() {
    return uniqueAppInstanceIdentifier(platform::UserDefaults::standard());
}
