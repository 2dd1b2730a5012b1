// The device plugin: tells the page what it runs on (vendor, model, "Linux", OS version,
// the installation identifier and the shell's version).
//
// Service class "HSDevice". Main thread.
#pragma once

#include "bridge/HSPlugin.h"
#include "platform/Json.h"

namespace platform {
struct DeviceInfo;
class UserDefaults;
}  // namespace platform

class HSDevice : public HSPlugin {
  public:
    explicit HSDevice(platform::WebView* webView);

    static void registerClass();

    // Ok with the device dictionary.
    void getDeviceInfo(const HSInvokedUrlCommand& command);
    // Ok with the installation identifier alone.
    void uniqueAppInstanceIdentifier(const HSInvokedUrlCommand& command);

    // The dictionary for a machine: "manufacturer", "model", "platform", "version",
    // "uuid", "shell".
    static platform::Json deviceProperties(const platform::DeviceInfo& info,
                                           platform::UserDefaults& defaults);
};
