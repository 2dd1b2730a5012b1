/*
 * Gathers the device and app facts that analytics reports carry, mostly by forwarding to
 * PAProtocolData, PASharedUDID and PulseApp. The model, OS version, locale and GMT offset come
 * from PAProtocolData::device(), which reads them once and keeps them. Screen size and network
 * access are read afresh on each call. This code derives only a few values itself: the hour
 * offset, the YES/NO jailbreak text and the hashed session id.
 */
#include "analytics/core/PAEnvironment.h"

#include "analytics/core/PAProtocolData.h"
#include "analytics/core/PASharedUDID.h"
#include "analytics/core/PulseApp.h"
#include "analytics/util/PAUtil.h"
#include "platform/Clock.h"
#include "platform/Format.h"

std::string PAEnvironment::sharedUDIDString() {
    return PASharedUDID::value();
}
std::string PAEnvironment::idfv() {
    return PAProtocolData::idfv();
}
std::string PAEnvironment::deviceMacAddressString() {
    // A fixed text is returned; no interface address is read.
    return "02:00:00:00:00:00";
}
std::string PAEnvironment::deviceModelString() {
    return PAProtocolData::device().model;
}
std::string PAEnvironment::osString() {
    return PAProtocolData::osType();
}
std::string PAEnvironment::osVersionString() {
    return PAProtocolData::device().osVersion;
}
std::string PAEnvironment::sdkTypeString() {
    return PAProtocolData::osType();
}
std::string PAEnvironment::sdkVersionString() {
    return PAProtocolData::sdkVersion();
}

// A version set on PulseApp wins. PulseApp's constructor already fills it from CFBundleVersion, so
// this fallback only matters after someone sets an empty version.
std::string PAEnvironment::appVersionString() {
    std::string v = PulseApp::shared().appVersion();
    return v.empty() ? PAProtocolData::bundleValue("CFBundleVersion") : v;
}

std::string PAEnvironment::appShortVersionString() {
    return PAProtocolData::bundleValue("CFBundleShortVersionString");
}
std::string PAEnvironment::appPackageNameString() {
    return PAProtocolData::bundleValue("CFBundleIdentifier");
}
std::string PAEnvironment::appDisplayNameString() {
    return PAProtocolData::bundleValue("CFBundleDisplayName");
}
std::int32_t PAEnvironment::resolutionWidth() {
    return PAProtocolData::screen().width;
}
std::int32_t PAEnvironment::resolutionHeight() {
    return PAProtocolData::screen().height;
}
// Integer division truncates toward zero. An offset of 19800 s (+5:30) gives 5, and -12600 s
// (-3:30) gives -3, so half-hour zones lose their minutes.
std::int64_t PAEnvironment::timezone() {
    return PAProtocolData::device().gmtOffsetSeconds / 3600;
}
std::string PAEnvironment::timezoneString() {
    return platform::format("%ld", timezone());
}
std::string PAEnvironment::countryString() {
    return PAProtocolData::device().country;
}
std::string PAEnvironment::languageString() {
    return PAProtocolData::device().language;
}
std::string PAEnvironment::carrierString() {
    return PAProtocolData::device().carrier;
}
std::string PAEnvironment::accessString() {
    return PAProtocolData::access();
}
bool PAEnvironment::isDeviceJailBreak() {
    return false;
}
std::string PAEnvironment::deviceJailBreakString() {
    return isDeviceJailBreak() ? "YES" : "NO";
}
// Each call gives a different id, because the clock value and two random draws enter the hashed
// text. When no app key is known, an empty format argument takes its place so the format still
// lines up.
std::string PAEnvironment::sessionId() {
    const std::string appid = PulseApp::shared().appid();
    const std::uint32_t a = platform::Random::next();
    const std::uint32_t b = platform::Random::next();
    const platform::FormatArg key =
        appid.empty() ? platform::FormatArg() : platform::FormatArg(appid);
    return PAUtil::md5(platform::format("%f%@%u%u", platform::Clock::now(), key, a, b));
}
