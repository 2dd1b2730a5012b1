// What the host reads from the application's information list (Info.json) and other
// resources of the bundle: the declared orientations, the URL scheme, whether the app
// stops when it leaves the foreground, and the lines the host logs when it starts.
//
// Pure reads of the bundle (platform::AppFolders); any thread once the folders are set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

class HSBundleInfo {
  public:
    // "Hybrid shell native platform version ... is starting." and the multitasking line.
    static void logStartup();
    // The orientations of "UISupportedInterfaceOrientations" (portrait when none).
    static std::vector<long> supportedOrientations();
    // The first scheme of the first URL type.
    static std::optional<std::string> appURLScheme();
    // A JSON resource of the bundle ("<name>.json"), {} when missing or malformed.
    static platform::Json getBundlePlist(const std::string& name);
    static std::string applicationDocumentsDirectory();
};
