/*
 * Serves the page's device queries. The constructor maps two action names to members.
 * getDeviceInfo builds its reply through deviceProperties, passing the current machine info and
 * the standard user defaults, so the same dictionary can also be built from other inputs.
 */
#include "plugins/device/HSDevice.h"

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSPluginRegistry.h"
#include "bridge/HSPluginResult.h"
#include "platform/DeviceInfo.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"
#include "plugins/device/HSDeviceExtension.h"

namespace {
// These are reported as the "shell" entry, formatted as "3.8.0".
constexpr int kShellMajor = 3, kShellMinor = 8, kShellPatch = 0;
}

HSDevice::HSDevice(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("getDeviceInfo", &HSDevice::getDeviceInfo);
    registerAction("uniqueAppInstanceIdentifier", &HSDevice::uniqueAppInstanceIdentifier);
}

void HSDevice::registerClass() {
    HSPluginRegistry::shared().registerClass<HSDevice>("HSDevice");
}

platform::Json HSDevice::deviceProperties(const platform::DeviceInfo& info,
                                          platform::UserDefaults& defaults) {
    platform::Json properties = platform::Json::object();
    // The machine's own maker and system: a Linux desktop is not a phone.
    properties["manufacturer"] = info.vendor.empty() ? std::string("unknown") : info.vendor;
    properties["model"] = info.model;
    properties["platform"] = "Linux";
    properties["version"] = info.osVersion;
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide. The identifier comes from the defaults passed in, not the standard ones.
    properties["uuid"] = ::uniqueAppInstanceIdentifier(defaults);
    properties["shell"] = platform::format("%d.%d.%d", kShellMajor, kShellMinor, kShellPatch);
    return properties;
}

void HSDevice::getDeviceInfo(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    // Without a command delegate there is nowhere to send the answer, so the call is dropped
    // silently.
    if (!delegate) return;
    const platform::Json properties =
        deviceProperties(platform::DeviceInfo::current(), platform::UserDefaults::standard());
    delegate->sendPluginResult(
        HSPluginResult::resultWithStatusMessageAsDictionary(HSPluginResultStatus::Ok, properties),
        command.callbackId());
}

void HSDevice::uniqueAppInstanceIdentifier(const HSInvokedUrlCommand& command) {
    HSCommandDelegate* delegate = commandDelegate();
    if (!delegate) return;
    delegate->sendPluginResult(HSPluginResult::resultWithStatusMessageAsString(
                                   HSPluginResultStatus::Ok, ::uniqueAppInstanceIdentifier()),
                               command.callbackId());
}
