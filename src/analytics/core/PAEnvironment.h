// What the analytics library knows about the device and the app it runs in.
//
// Class operations only. The device values come from PAProtocolData and may be read
// from any thread.
#pragma once

#include <cstdint>
#include <string>

class PAEnvironment {
  public:
    // Device and app values (a missing value is the empty string).
    static std::string sharedUDIDString();
    static std::string idfv();
    static std::string deviceMacAddressString();
    static std::string deviceModelString();
    static std::string osString();
    static std::string osVersionString();
    static std::string sdkTypeString();
    static std::string sdkVersionString();
    static std::string appVersionString();
    static std::string appShortVersionString();
    static std::string appPackageNameString();
    static std::string appDisplayNameString();
    static std::int32_t resolutionWidth();
    static std::int32_t resolutionHeight();
    static std::int64_t timezone();
    static std::string timezoneString();
    static std::string countryString();
    static std::string languageString();
    static std::string carrierString();
    static std::string accessString();
    static bool isDeviceJailBreak();
    static std::string deviceJailBreakString();
    // A fresh session id: uppercase MD5 of the time, the app key and two random draws.
    static std::string sessionId();
};
