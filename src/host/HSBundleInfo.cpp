/*
 * Reads the bundle's information dictionary and JSON resources through platform::AppFolders and
 * logs the start-up lines; each lookup falls back to an empty or absent result when a key or file
 * is missing or has the wrong shape.
 */
#include "host/HSBundleInfo.h"

#include <fstream>

#include "host/HSInterfaceOrientation.h"
#include "host/HSPreferences.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"

void HSBundleInfo::logStartup() {
    platform::logf("Hybrid shell native platform version %@ is starting.",
                   platform::format("%d.%d.%d", 3, 8, 0));
    const auto& info = platform::AppFolders::infoDictionary();
    const auto exits = info.find("UIApplicationExitsOnSuspend");
    // Multitasking is reported off only when the key exists and preferenceBool reads it as true.
    const bool exitsOnSuspend = exits != info.end() && preferenceBool(*exits);
    // A desktop always keeps applications running in the background.
    platform::logf("Multi-tasking -> Device: %@, App: %@", "YES", exitsOnSuspend ? "NO" : "YES");
}

std::vector<long> HSBundleInfo::supportedOrientations() {
    // A missing key passes an empty array, leaving the default to parseInterfaceOrientations.
    return HSInterfaceOrientation::parseInterfaceOrientations(
        platform::AppFolders::infoDictionary().value("UISupportedInterfaceOrientations",
                                                     platform::Json::array()));
}

std::optional<std::string> HSBundleInfo::appURLScheme() {
    const auto& info = platform::AppFolders::infoDictionary();
    const auto types = info.find("CFBundleURLTypes");
    // Only the first URL type and its first scheme count; each step returns nothing on a missing
    // key, wrong JSON type or empty array.
    if (types == info.end() || !types->is_array() || types->empty()) return std::nullopt;
    const auto& first = (*types)[0];
    if (!first.is_object()) return std::nullopt;
    const auto schemes = first.find("CFBundleURLSchemes");
    if (schemes == first.end() || !schemes->is_array() || schemes->empty() ||
        !(*schemes)[0].is_string()) {
        return std::nullopt;
    }
    return (*schemes)[0].get<std::string>();
}

platform::Json HSBundleInfo::getBundlePlist(const std::string& name) {
    const auto path = platform::AppFolders::pathForResource(name, "json");
    if (!path) return platform::Json::object();
    std::ifstream in(*path);
    // Parsing with exceptions off yields a discarded value on malformed text, which becomes an
    // empty object just like a missing file.
    auto value = platform::Json::parse(in, nullptr, false);
    return value.is_discarded() ? platform::Json::object() : value;
}

std::string HSBundleInfo::applicationDocumentsDirectory() {
    return platform::AppFolders::documentsPath().string();
}
