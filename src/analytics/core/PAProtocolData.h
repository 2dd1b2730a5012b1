// The device and app values behind PAUtil's getters, read once from the system and kept.
//
// Callable from any thread (the first call reads the system under a lock).
#pragma once

#include <cstdint>
#include <string>

#include "platform/MainScreen.h"

class PAProtocolData {
  public:
    struct Device {
        std::string model;      // hardware model
        std::string osVersion;  // the system's version
        std::int64_t gmtOffsetSeconds = 0;
        std::string country;   // "US"
        std::string language;  // "en-US"
        std::string carrier;   // cellular provider, empty on this platform
    };

    // The values read at the first call.
    static Device device();
    // The main screen in pixels, read afresh (the display's monitors may change); 0 × 0
    // without a display.
    static platform::PixelSize screen();
    // The network access, read afresh: "WiFi" (Wi-Fi, wired or another link),
    // "CellNetwork" (mobile broadband) or "" when offline.
    static std::string access();
    // The per-vendor identifier: a UUID made once per app and kept in its user defaults.
    static std::string idfv();
    // "Linux": reports name the system they ran on.
    static std::string osType();
    static std::string sdkVersion();  // "3.6.5"
    // A text value of the app's information list, or "".
    static std::string bundleValue(const std::string& key);
};
