/*
 * Keeps the application's folder layout in one process-wide Folders record, filled by configure().
 * bundlePath() and homePath() call ensureConfigured(), so a first use before configure()
 * configures with the current directory as the bundle. The derived folders are all built on
 * homePath(). configure() stores the information list and the fallback identifier before computing
 * the home, because the default home is named after the bundle identifier read from them.
 */
#include "platform/AppFolders.h"

#include <cstdlib>
#include <mutex>

#include "platform/FileReading.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

struct Folders {
    fs::path bundle;
    fs::path home;
    Json info = Json::object();
    std::string fallbackIdentifier;
};

Folders& folders() {
    // Allocated once and never deleted, so the record is still usable during static destruction.
    static Folders* f = new Folders();
    return *f;
}

Json readInfo(const fs::path& bundle) {
    const fs::path file = bundle / "Info.json";
    std::error_code ec;
    // A missing Info.json silently gives an empty object. symlink_status is used, so a dangling
    // link counts as present and fails in readRegularFile instead.
    if (!fs::exists(fs::symlink_status(file, ec))) return Json::object();
    std::string error;
    // The read is capped at kMaxInfoBytes, and the reason for any failure is included in the log
    // line.
    const auto text = readRegularFile(file, AppFolders::kMaxInfoBytes, error);
    if (!text) {
        logf("Info.json in %@ cannot be read (%@); using an empty information list",
             bundle.string(), error);
        return Json::object();
    }
    // Parses without exceptions. A parse failure gives a discarded value, which is not an object
    // and so falls into the next branch, as a valid array or string does.
    Json info = Json::parse(*text, nullptr, false);
    if (!info.is_object()) {
        logf("Info.json in %@ is not a JSON object; using an empty information list",
             bundle.string());
        return Json::object();
    }
    return info;
}

void ensureConfigured() {
    auto& f = folders();
    // An empty home is the only trigger. A bundle that was never set falls back to the current
    // directory.
    if (f.home.empty()) AppFolders::configure(f.bundle.empty() ? fs::current_path() : f.bundle);
}

}  // namespace

void AppFolders::configure(const fs::path& bundle, const fs::path& home,
                           const std::string& fallbackIdentifier) {
    auto& f = folders();
    std::error_code ec;
    // Errors from absolute() are only recorded in ec and are not checked.
    f.bundle = fs::absolute(bundle, ec);
    f.info = readInfo(f.bundle);
    f.fallbackIdentifier = fallbackIdentifier;
    // Must come after info and fallbackIdentifier are assigned, since bundleIdentifierAsFileName()
    // reads both. Once home is non-empty, the homePath() calls in the loop below do not configure
    // again.
    f.home = home.empty() ? shellDataPath() / bundleIdentifierAsFileName() : fs::absolute(home, ec);
    // Each folder is created with its parents. A failure is logged and the remaining folders are
    // still tried.
    for (const fs::path& p : {documentsPath(), libraryPath(), cachesPath(), tmpPath()}) {
        fs::create_directories(p, ec);
        if (ec) logf("Could not create folder %@: %@", p.string(), ec.message());
    }
}

fs::path AppFolders::shellDataPath() {
    fs::path base;
    // A variable that is set but empty is treated as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "hybridshell";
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
    // A non-string or empty "CFBundleIdentifier" falls through to the fallback.
    if (it != info.end() && it->is_string() && !it->get<std::string>().empty()) {
        return it->get<std::string>();
    }
    const std::string& fallback = folders().fallbackIdentifier;
    return fallback.empty() ? kDefaultIdentifier : fallback;
}

std::string AppFolders::bundleIdentifierAsFileName() {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string identifier = bundleIdentifier();
    // When every character is a dot, each dot is escaped: "." becomes "%2E" and ".." becomes
    // "%2E%2E", while the dots of "org.app" stay.
    const bool onlyDots = identifier.find_first_not_of('.') == std::string::npos;
    std::string name;
    for (const char ch : identifier) {
        const auto c = static_cast<unsigned char>(ch);
        // Each escape uses two upper-case hex digits, so "a/b" gives "a%2Fb". The unsigned cast
        // lets bytes of 0x80 and above, such as UTF-8, pass unchanged.
        if (c < 0x20 || c == 0x7f || ch == '/' || ch == '%' || (onlyDots && ch == '.')) {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xf];
        } else {
            name += ch;
        }
    }
    return name;
}

std::optional<fs::path> AppFolders::pathForResource(const std::string& name,
                                                    const std::string& type,
                                                    const std::string& directory) {
    // An empty name gives nothing, even when a type is given.
    if (name.empty()) return std::nullopt;
    fs::path p = bundlePath();
    if (!directory.empty()) p /= directory;
    // The type is joined with a dot: ("index", "html", "www") gives <bundle>/www/index.html.
    p /= type.empty() ? name : name + "." + type;
    std::error_code ec;
    // An error from exists() also gives nothing. The path is returned as built, not resolved.
    if (!fs::exists(p, ec)) return std::nullopt;
    return p;
}

}  // namespace platform
