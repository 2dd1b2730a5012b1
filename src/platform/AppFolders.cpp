#include "platform/AppFolders.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Log.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

struct Folders {
    fs::path bundle;
    fs::path home;
    Json info = Json::object();
};

Folders& folders() {
    static Folders* f = new Folders();
    return *f;
}

Json readInfo(const fs::path& bundle) {
    std::ifstream in(bundle / "Info.json", std::ios::binary);
    if (!in) return Json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    Json info = Json::parse(ss.str(), nullptr, false);
    if (!info.is_object()) {
        logf("Info.json in %@ is not a JSON object; using an empty information list",
             bundle.string());
        return Json::object();
    }
    return info;
}

fs::path defaultHome(const std::string& identifier) {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "hybridshell" / identifier;
}

void ensureConfigured() {
    auto& f = folders();
    if (f.home.empty()) AppFolders::configure(f.bundle.empty() ? fs::current_path() : f.bundle);
}

}  // namespace

void AppFolders::configure(const fs::path& bundle, const fs::path& home) {
    auto& f = folders();
    std::error_code ec;
    f.bundle = fs::absolute(bundle, ec);
    f.info = readInfo(f.bundle);
    f.home = home.empty() ? defaultHome(bundleIdentifier()) : fs::absolute(home, ec);
    for (const fs::path& p : {documentsPath(), libraryPath(), cachesPath(), tmpPath()}) {
        fs::create_directories(p, ec);
        if (ec) logf("Could not create folder %@: %@", p.string(), ec.message());
    }
}

const fs::path& AppFolders::bundlePath() {
    ensureConfigured();
    return folders().bundle;
}

const fs::path& AppFolders::homePath() {
    ensureConfigured();
    return folders().home;
}

fs::path AppFolders::documentsPath() {
    return homePath() / "Documents";
}
fs::path AppFolders::libraryPath() {
    return homePath() / "Library";
}
fs::path AppFolders::cachesPath() {
    return homePath() / "Library" / "Caches";
}
fs::path AppFolders::tmpPath() {
    return homePath() / "tmp";
}

const Json& AppFolders::infoDictionary() {
    return folders().info;
}

std::string AppFolders::bundleIdentifier() {
    const Json& info = folders().info;
    auto it = info.find("CFBundleIdentifier");
    if (it != info.end() && it->is_string() && !it->get<std::string>().empty()) {
        return it->get<std::string>();
    }
    return "org.hybridshell.app";
}

std::optional<fs::path> AppFolders::pathForResource(const std::string& name,
                                                    const std::string& type,
                                                    const std::string& directory) {
    if (name.empty()) return std::nullopt;
    fs::path p = bundlePath();
    if (!directory.empty()) p /= directory;
    p /= type.empty() ? name : name + "." + type;
    std::error_code ec;
    if (!fs::exists(p, ec)) return std::nullopt;
    return p;
}

}  // namespace platform
