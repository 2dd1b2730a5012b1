/*
 * Serves the page's "File" actions. The constructor maps each action name to a member and
 * pluginInitialize() builds the list of file systems from the app folders and the settings. That
 * list is published to HSFileSystemRegistry together with localPathIn, and the destructor
 * withdraws it. Most actions resolve their URL argument through target() to a registered file
 * system and its URL, then hand the work to that file system. Answers go through the command
 * delegate under the command's callback id: reads, writes and the photo listing answer from a
 * background task, the others at once. Actions that look up file systems rely on
 * pluginInitialize() having built the list.
 */
#include "plugins/file/HSFile.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "bridge/HSBase64.h"
#include "bridge/HSCommandDelegate.h"
#include "bridge/HSFileSystemRegistry.h"
#include "bridge/HSPluginRegistry.h"
#include "platform/AppFolders.h"
#include "platform/BackupExclusion.h"
#include "platform/Log.h"
#include "platform/PartialDownloads.h"
#include "platform/PhotoLibrary.h"
#include "platform/URL.h"
#include "platform/URLSchemeHandler.h"
#include "plugins/file/HSAssetLibraryFilesystem.h"
#include "plugins/file/HSFilesystemURLProtocol.h"
#include "plugins/file/HSLocalFilesystem.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr auto kOk = HSPluginResultStatus::Ok;
constexpr auto kError = HSPluginResultStatus::Error;
// The whole disk ("root") is served only when config.xml asks for it.
constexpr const char* kDefaultExtraFileSystems =
    "library,library-nosync,documents,documents-nosync,cache,bundle";

// Missing arguments, or an argument list that is not an array, read as one shared null value, so
// callers test the type rather than the index.
const Json& argument(const HSInvokedUrlCommand& command, std::size_t index) {
    static const Json absent;
    const Json& arguments = command.arguments();
    if (!arguments.is_array() || index >= arguments.size()) return absent;
    return arguments[index];
}

// Anything but text reads as "".
std::string stringArgument(const HSInvokedUrlCommand& command, std::size_t index) {
    const Json& value = argument(command, index);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A whole number argument, or nothing for anything else (text, fractions, NaN).
std::optional<std::int64_t> integerArgument(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Text made only of whitespace gives "".
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Values are lowered so settings compare without regard to case; a missing setting, a non-string
// value or a non-object settings value reads as "".
std::string settingText(const Json& settings, const char* key) {
    if (!settings.is_object()) return "";
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return "";
    return lowered(it->get<std::string>());
}

// Returns true when the folder exists afterwards, whether it was made now or was already there.
bool makeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

void excludeFromBackup(const std::string& path) {
    platform::setExcludedFromBackup(path, true);
}

std::string directoryURL(const std::string& path) {
    std::string url = "file://" + platform::URL::percentEscape(path, platform::URL::kPathAllowed);
    if (url.back() != '/') url += '/';
    return url;
}

// Symbolic links resolved; for a path that does not exist (yet), its folder's.
std::string resolvedPath(const std::string& path) {
    // When resolving fails the path is used unchanged.
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Of all file systems claiming the path, keeps the one giving the shortest full path, so the
// deepest root wins. With "library" at /L and "library-nosync" at /L/NoCloud, /L/NoCloud/a becomes
// "/a" in "library-nosync" rather than "/NoCloud/a" in "library". On a tie the first registered is
// kept.
std::optional<HSFilesystemURL> urlForLocalPath(const HSFileSystemList& list,
                                               const std::string& path) {
    std::optional<HSFilesystemURL> best;
    for (const auto& fileSystem : list) {
        // Claims without a full path cannot be compared and are skipped.
        auto url = fileSystem->URLforFilesystemPath(path);
        if (!url || !url->fullPath()) continue;
        if (!best || url->fullPath()->size() < best->fullPath()->size()) best = std::move(url);
    }
    return best;
}

std::shared_ptr<HSFileSystem> fileSystemNamed(const HSFileSystemList& list,
                                              const std::optional<std::string>& name) {
    // Gives null for a missing name and for a name no file system has.
    if (!name) return nullptr;
    for (const auto& fileSystem : list) {
        if (fileSystem->name() == *name) return fileSystem;
    }
    return nullptr;
}

std::optional<HSFilesystemURL> urlForArg(const HSFileSystemList& list, const std::string& text) {
    if (text.rfind("file://", 0) == 0) {
        const auto url = platform::URL::parse(text);
        if (!url) return std::nullopt;
        return urlForLocalPath(list, resolvedPath(url->path()));
    }
    return HSFilesystemURL::fileSystemURLWithString(text);
}

// What the plugin publishes as its local-path lookup: only its own folders have local
// files (the photo library's paths are the library's names for its assets).
std::optional<std::string> localPathIn(const HSFileSystemList& list, const std::string& text) {
    const auto url = urlForArg(list, text);
    if (!url) return std::nullopt;
    const auto fileSystem = fileSystemNamed(list, url->fileSystemName());
    if (!fileSystem || !dynamic_cast<HSLocalFilesystem*>(fileSystem.get())) return std::nullopt;
    return fileSystem->filesystemPathForURL(*url);
}

// Bytes as text, one character per byte.
std::string binaryString(const std::vector<std::uint8_t>& bytes) {
    // Each byte becomes the character with the same code point, written as UTF-8. Bytes below 0x80
    // stay single, while 0xE9 becomes 0xC3 0xA9.
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

}  // namespace

// Only folder paths are worked out here; folders are made and file systems registered later, in
// pluginInitialize().
HSFile::HSFile(platform::WebView* webView) : HSPlugin(webView) {
    registerAction("requestFileSystem", &HSFile::requestFileSystem);
    registerAction("requestAllFileSystems", &HSFile::requestAllFileSystems);
    registerAction("requestAllPaths", &HSFile::requestAllPaths);
    registerAction("resolveLocalFileSystemURI", &HSFile::resolveLocalFileSystemURI);
    registerAction("getFile", &HSFile::getFile);
    registerAction("getDirectory", &HSFile::getDirectory);
    registerAction("getParent", &HSFile::getParent);
    registerAction("getFileMetadata", &HSFile::getFileMetadata);
    registerAction("setMetadata", &HSFile::setMetadata);
    registerAction("remove", &HSFile::remove);
    registerAction("removeRecursively", &HSFile::removeRecursively);
    registerAction("copyTo", &HSFile::copyTo);
    registerAction("moveTo", &HSFile::moveTo);
    registerAction("readEntries", &HSFile::readEntries);
    registerAction("readAsText", &HSFile::readAsText);
    registerAction("readAsDataURL", &HSFile::readAsDataURL);
    registerAction("readAsArrayBuffer", &HSFile::readAsArrayBuffer);
    registerAction("readAsBinaryString", &HSFile::readAsBinaryString);
    registerAction("write", &HSFile::write);
    registerAction("truncate", &HSFile::truncate);
    registerAction("testFileExists", &HSFile::testFileExists);
    registerAction("testDirectoryExists", &HSFile::testDirectoryExists);
    registerAction("getFreeDiskSpace", &HSFile::getFreeDiskSpace);
    registerAction("_getLocalFilesystemPath", &HSFile::_getLocalFilesystemPath);
    registerAction("listAssets", &HSFile::listAssets);
    registerAction("writeToken", &HSFile::writeToken);

    HSFilesystemURLProtocol::registerWithLoadingSystem();
    fileSystems_.reserve(3);
    rootDocsPath_ = platform::AppFolders::documentsPath().string();
    appDocsPath_ = (platform::AppFolders::documentsPath() / "files").string();
    appLibraryPath_ = (platform::AppFolders::libraryPath() / "files").string();
    // Trailing slashes are stripped from the temporary path, keeping a lone "/": "/tmp/" becomes
    // "/tmp".
    appTempPath_ = platform::AppFolders::tmpPath().lexically_normal().string();
    while (appTempPath_.size() > 1 && appTempPath_.back() == '/') appTempPath_.pop_back();
}

HSFile::~HSFile() {
    // Takes back what pluginInitialize() published under this instance.
    HSFileSystemRegistry::withdraw(this);
}

void HSFile::registerClass() {
    HSPluginRegistry::shared().registerClass<HSFile>("HSFile");
}

// Registration order fixes the type numbers that requestFileSystem() accepts. "temporary" comes
// first when its folder exists, then "persistent" according to PersistentFileLocation (default
// "compatibility"), then "assets-library", then the extras. A folder that cannot be made shifts
// the later numbers down.
void HSFile::pluginInitialize() {
    static const Json noSettings = Json::object();
    const Json& settings = commandDelegate() ? commandDelegate()->settings() : noSettings;
    std::string location = settingText(settings, "persistentfilelocation");
    if (location.empty()) location = "compatibility";

    if (makeFolder(appTempPath_)) {
        registerFilesystem(std::make_shared<HSLocalFilesystem>("temporary", appTempPath_));
    } else {
        platform::logf("Unable to create temporary directory: %@", appTempPath_);
    }
    if (location == "library") {
        if (makeFolder(appLibraryPath_)) {
            registerFilesystem(std::make_shared<HSLocalFilesystem>("persistent", appLibraryPath_));
        } else {
            platform::logf("Unable to create library directory: %@", appLibraryPath_);
        }
    } else if (location == "compatibility") {
        // Compatibility mode serves the documents folder itself, and registers it even when the
        // folder could not be made.
        makeFolder(rootDocsPath_);
        registerFilesystem(std::make_shared<HSLocalFilesystem>("persistent", rootDocsPath_));
    } else {
        platform::log(
            "File plugin configuration error: Please set PersistentFileLocation in config.xml "
            "to one of \"library\" (for new applications) or \"compatibility\" (for "
            "compatibility with previous versions)");
    }
    registerFilesystem(std::make_shared<HSAssetLibraryFilesystem>("assets-library"));

    // Extra names are split at commas, trimmed, and empty ones dropped: "cache, ,bundle," gives
    // "cache" and "bundle". When unset, the default list is used.
    std::string extras = settingText(settings, "extrafilesystems");
    if (extras.empty()) extras = kDefaultExtraFileSystems;
    std::vector<std::string> requested;
    for (std::size_t at = 0; at <= extras.size();) {
        const auto comma = std::min(extras.find(',', at), extras.size());
        const std::string name = trimmed(extras.substr(at, comma - at));
        if (!name.empty()) requested.push_back(name);
        at = comma + 1;
    }
    const fs::path library = platform::AppFolders::libraryPath();
    const fs::path documents = platform::AppFolders::documentsPath();
    const std::vector<std::pair<std::string, std::string>> available = {
        {"library", library.string()},
        {"library-nosync", (library / "NoCloud").string()},
        {"documents", documents.string()},
        {"documents-nosync", (documents / "NoCloud").string()},
        {"cache", platform::AppFolders::cachesPath().string()},
        {"bundle", platform::AppFolders::bundlePath().string()},
        {"root", "/"},
    };
    auto rootOf = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [known, root] : available) {
            if (known == name) return root;
        }
        return std::nullopt;
    };
    // The two no-sync folders are made and excluded from backup before registration, but only when
    // they are requested.
    for (const char* nosync : {"library-nosync", "documents-nosync"}) {
        if (std::find(requested.begin(), requested.end(), nosync) == requested.end()) continue;
        const std::string root = *rootOf(nosync);
        makeFolder(root);
        excludeFromBackup(root);
    }
    for (const auto& name : requested) {
        // A name already registered, for example one listed twice, is skipped, so its first
        // registration stands.
        if (fileSystemByName(name)) continue;
        if (const auto root = rootOf(name)) {
            // "root" and "bundle" name folders that are never created here; every other known root
            // is made first.
            if (name != "root" && name != "bundle") makeFolder(*root);
            registerFilesystem(std::make_shared<HSLocalFilesystem>(name, *root));
        } else {
            platform::logf("Unrecognized extra filesystem identifier: %@", name);
        }
    }

    // From here other plugins resolve names through the registry, with localPathIn answering their
    // local-path lookups.
    HSFileSystemRegistry::publish(this, fileSystems_, localPathIn);

    // Downloads that a stopped shell left half written belong to no transfer: the
    // app's home (where every file system but "root" and "bundle" lies) loses them.
    if (HSCommandDelegate* delegate = commandDelegate()) {
        // The sweep runs through runInBackground and gets the home path by value.
        delegate->runInBackground(
            [home = platform::AppFolders::homePath()] { platform::PartialDownloads::sweep(home); });
    }
}

void HSFile::registerFilesystem(std::shared_ptr<HSFileSystem> fileSystem) {
    // A null file system is ignored.
    if (fileSystem) fileSystems_.push_back(std::move(fileSystem));
}

HSFileSystem* HSFile::fileSystemByName(const std::string& name) const {
    return fileSystemNamed(fileSystems_, name).get();
}

std::shared_ptr<HSFileSystem> HSFile::filesystemForURL(const HSFilesystemURL& url) const {
    return fileSystemNamed(fileSystems_, url.fileSystemName());
}

std::optional<HSFilesystemURL> HSFile::fileSystemURLforArg(const std::string& text) const {
    return urlForArg(fileSystems_, text);
}

std::optional<HSFilesystemURL> HSFile::fileSystemURLforLocalPath(const std::string& path) const {
    return urlForLocalPath(fileSystems_, path);
}

std::optional<std::string> HSFile::filesystemPathForURL(const HSFilesystemURL& url) const {
    // Only file systems bearing the URL's name are asked, and the first path found wins.
    for (const auto& fileSystem : fileSystems_) {
        if (url.fileSystemName() && fileSystem->name() == *url.fileSystemName()) {
            if (auto path = fileSystem->filesystemPathForURL(url)) return path;
        }
    }
    return std::nullopt;
}

Json HSFile::makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
                              bool isDirectory) const {
    auto* fileSystem = fileSystemByName(fileSystemName);
    // An unknown file system name gives a null Json rather than an entry.
    return fileSystem ? fileSystem->makeEntryForPath(fullPath, isDirectory) : Json();
}

std::optional<Json> HSFile::makeEntryForLocalURL(const HSFilesystemURL& url) const {
    const auto fileSystem = filesystemForURL(url);
    return fileSystem ? fileSystem->makeEntryForLocalURL(url) : std::nullopt;
}

std::optional<Json> HSFile::makeEntryForURL(const std::string& nativeURL) const {
    const auto url = fileSystemURLforArg(nativeURL);
    return url ? makeEntryForLocalURL(*url) : std::nullopt;
}

std::optional<Json> HSFile::getDirectoryEntry(const std::string& localPath,
                                              bool isDirectory) const {
    const auto url = fileSystemURLforLocalPath(localPath);
    // Returns none unless some file system claims the path with both a full path and a name.
    if (!url || !url->fullPath() || !url->fileSystemName()) return std::nullopt;
    return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

std::optional<std::string> HSFile::getMimeTypeFromPath(const std::string& path) {
    return HSLocalFilesystem::getMimeTypeFromPath(path);
}

std::optional<std::uint64_t> HSFile::checkFreeDiskSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // Multiplies the blocks available to unprivileged users by the fragment size, so 1000 × 4096
    // gives 4096000 bytes; returns none when statvfs fails.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Returns the process-wide published list from the registry, not this instance's own vector.
std::shared_ptr<const HSFileSystemList> HSFile::registeredFileSystems() {
    return HSFileSystemRegistry::fileSystems();
}

std::optional<std::string> HSFile::localPathForURL(const std::string& text) {
    return HSFileSystemRegistry::localPathForURL(text);
}

void HSFile::answer(const HSPluginResult& result, const HSInvokedUrlCommand& command) const {
    // Without a command delegate the result is dropped.
    if (auto* delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

std::optional<std::pair<std::shared_ptr<HSFileSystem>, HSFilesystemURL>> HSFile::target(
    const HSInvokedUrlCommand& command, std::size_t index, int code) const {
    // On any failure the error with the given code is answered here, so callers simply return when
    // nothing comes back.
    const Json& value = argument(command, index);
    if (value.is_string()) {
        if (auto url = fileSystemURLforArg(value.get<std::string>())) {
            if (auto fileSystem = filesystemForURL(*url)) {
                return std::make_pair(std::move(fileSystem), std::move(*url));
            }
        }
    }
    answer(HSFileErrorResult(code), command);
    return std::nullopt;
}

void HSFile::requestFileSystem(const HSInvokedUrlCommand& command) {
    // The type is an index into the file systems in registration order; a non-integer or an
    // out-of-range value answers NOT_FOUND_ERR.
    const auto type = integerArgument(argument(command, 0));
    if (!type || *type < 0 || *type >= static_cast<std::int64_t>(fileSystems_.size())) {
        platform::log("No filesystem of type requested");
        answer(HSFileErrorResult(NOT_FOUND_ERR, kError), command);
        return;
    }
    const Json& sizeValue = argument(command, 1);
    // A requested size above the documents folder's free space answers QUOTA_EXCEEDED_ERR. A
    // non-number counts as 0, and when free space is unknown the check is skipped.
    const double size = sizeValue.is_number() ? sizeValue.get<double>() : 0;
    const auto free = checkFreeDiskSpace(rootDocsPath_);
    if (free && static_cast<double>(*free) < size) {
        answer(HSFileErrorResult(QUOTA_EXCEEDED_ERR), command);
        return;
    }
    // The answer gives the file system's name and its "/" as a directory entry.
    auto& fileSystem = fileSystems_[static_cast<std::size_t>(*type)];
    Json answerObject = Json::object();
    answerObject["name"] = fileSystem->name();
    answerObject["root"] = fileSystem->makeEntryForPath("/", true);
    answer(HSPluginResult(kOk, std::move(answerObject)), command);
}

void HSFile::requestAllFileSystems(const HSInvokedUrlCommand& command) {
    // Builds one root entry per registered file system, in registration order.
    Json roots = Json::array();
    for (const auto& fileSystem : fileSystems_)
        roots.push_back(fileSystem->makeEntryForPath("/", true));
    answer(HSPluginResult(kOk, std::move(roots)), command);
}

void HSFile::requestAllPaths(const HSInvokedUrlCommand& command) {
    // Library/Cloud and Library/NoCloud are made on every call, and NoCloud is excluded from
    // backup, before their URLs are reported.
    const fs::path library = platform::AppFolders::libraryPath();
    const std::string cloud = (library / "Cloud").string();
    const std::string noCloud = (library / "NoCloud").string();
    makeFolder(cloud);
    makeFolder(noCloud);
    excludeFromBackup(noCloud);
    Json paths = Json::object();
    paths["applicationDirectory"] = directoryURL(platform::AppFolders::bundlePath().string());
    // The application storage directory is the parent of the library folder.
    paths["applicationStorageDirectory"] = directoryURL(library.parent_path().string());
    paths["dataDirectory"] = directoryURL(noCloud);
    paths["syncedDataDirectory"] = directoryURL(cloud);
    paths["documentsDirectory"] = directoryURL(platform::AppFolders::documentsPath().string());
    paths["cacheDirectory"] = directoryURL(platform::AppFolders::cachesPath().string());
    paths["tempDirectory"] = directoryURL(appTempPath_);
    answer(HSPluginResult(kOk, std::move(paths)), command);
}

void HSFile::resolveLocalFileSystemURI(const HSInvokedUrlCommand& command) {
    const std::string given = stringArgument(command, 0);
    // Decoding and then escaping again lets a name given with or without percent escapes be looked
    // up in one form. Text that fails to decode is used as given.
    const auto decoded = platform::URL::percentUnescape(given);
    const std::string text =
        decoded ? platform::URL::percentEscape(*decoded, ":/?#[]@!$&'()*+,;=") : given;
    const auto url = fileSystemURLforArg(text);
    const auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        // A URL that resolves to no registered file system answers ENCODING_ERR with Error status.
        answer(HSFileErrorResult(ENCODING_ERR, kError), command);
        return;
    }
    answer(fileSystem->entryForLocalURI(*url), command);
}

void HSFile::getFile(const HSInvokedUrlCommand& command) {
    const auto found = target(command, 0, ENCODING_ERR);
    if (!found) return;
    const Json& path = argument(command, 1);
    // A path that is not text answers ENCODING_ERR; the options in argument 2 go to the file
    // system unchanged.
    if (!path.is_string()) {
        answer(HSFileErrorResult(ENCODING_ERR), command);
        return;
    }
    answer(
        found->first->getFileForURL(found->second, path.get<std::string>(), argument(command, 2)),
        command);
}

void HSFile::getDirectory(const HSInvokedUrlCommand& command) {
    // Runs getFile with "getDir" set in the options. Options that are not an object are replaced
    // by an empty one, and the argument list is first padded with nulls to three entries.
    Json options = argument(command, 2).is_object() ? argument(command, 2) : Json::object();
    options["getDir"] = 1;
    Json arguments = command.arguments().is_array() ? command.arguments() : Json::array();
    while (arguments.size() < 3) arguments.push_back(nullptr);
    arguments[2] = std::move(options);
    // The rebuilt command keeps the callback id, so getFile answers the original call.
    getFile(HSInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(),
                                command.methodName()));
}

void HSFile::getParent(const HSInvokedUrlCommand& command) {
    if (const auto found = target(command, 0, ENCODING_ERR)) {
        answer(found->first->getParentForURL(found->second), command);
    }
}

void HSFile::getFileMetadata(const HSInvokedUrlCommand& command) {
    if (const auto found = target(command, 0, NOT_FOUND_ERR)) {
        found->first->getFileMetadataForURL(
            found->second, [&](const HSPluginResult& result) { answer(result, command); });
    }
}

void HSFile::setMetadata(const HSInvokedUrlCommand& command) {
    if (const auto found = target(command, 0, NOT_FOUND_ERR)) {
        answer(found->first->setMetadataForURL(found->second, argument(command, 1)), command);
    }
}

void HSFile::remove(const HSInvokedUrlCommand& command) {
    const auto found = target(command, 0, NOT_FOUND_ERR);
    if (!found) return;
    // A URL with no full path, or an empty one, answers NO_MODIFICATION_ALLOWED_ERR.
    if (found->second.fullPath().value_or("").empty()) {
        answer(HSFileErrorResult(NO_MODIFICATION_ALLOWED_ERR), command);
        return;
    }
    answer(found->first->removeFileAtURL(found->second), command);
}

void HSFile::removeRecursively(const HSInvokedUrlCommand& command) {
    const auto found = target(command, 0, NOT_FOUND_ERR);
    if (!found) return;
    const std::string fullPath = found->second.fullPath().value_or("");
    // Besides an empty full path, one that normalizes to "/" after its query is stripped is
    // refused, so a file system's root is not removed this way.
    if (fullPath.empty() || HSLocalFilesystem::normalizePath(
                                HSLocalFilesystem::stripQueryParametersFromPath(fullPath)) == "/") {
        answer(HSFileErrorResult(NO_MODIFICATION_ALLOWED_ERR), command);
        return;
    }
    answer(found->first->recursiveRemoveFileAtURL(found->second), command);
}

void HSFile::copyTo(const HSInvokedUrlCommand& command) {
    copyOrMove(command, true);
}

void HSFile::moveTo(const HSInvokedUrlCommand& command) {
    copyOrMove(command, false);
}

void HSFile::copyOrMove(const HSInvokedUrlCommand& command, bool copy) {
    // Both source and destination must resolve; the first that fails answers NOT_FOUND_ERR.
    const auto source = target(command, 0, NOT_FOUND_ERR);
    if (!source) return;
    const auto destination = target(command, 1, NOT_FOUND_ERR);
    if (!destination) return;
    std::string newName;
    const Json& nameValue = argument(command, 2);
    // Without a name argument, the new name is the source's last path segment with its query and
    // trailing slashes removed: "/docs/pics/" gives "pics".
    if (command.arguments().size() >= 3 && nameValue.is_string()) {
        newName = nameValue.get<std::string>();
    } else {
        std::string path =
            HSLocalFilesystem::stripQueryParametersFromPath(source->second.fullPath().value_or(""));
        while (!path.empty() && path.back() == '/') path.pop_back();
        newName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    }
    // A name containing ":" answers ENCODING_ERR before anything is copied or moved.
    if (newName.find(':') != std::string::npos) {
        answer(HSFileErrorResult(ENCODING_ERR), command);
        return;
    }
    // The destination's file system performs the copy or move, given the source's file system and
    // URL.
    destination->first->copyFileToURL(
        destination->second, newName, *source->first, source->second, copy,
        [&](const HSPluginResult& result) { answer(result, command); });
}

void HSFile::readEntries(const HSInvokedUrlCommand& command) {
    if (const auto found = target(command, 0, NOT_FOUND_ERR)) {
        answer(found->first->readEntriesAtURL(found->second), command);
    }
}

void HSFile::readAsText(const HSInvokedUrlCommand& command) {
    read(command, ReadForm::Text);
}

void HSFile::readAsDataURL(const HSInvokedUrlCommand& command) {
    read(command, ReadForm::DataURL);
}

void HSFile::readAsArrayBuffer(const HSInvokedUrlCommand& command) {
    read(command, ReadForm::ArrayBuffer);
}

void HSFile::readAsBinaryString(const HSInvokedUrlCommand& command) {
    read(command, ReadForm::BinaryString);
}

void HSFile::read(const HSInvokedUrlCommand& command, ReadForm form) {
    const auto found = target(command, 0, NOT_FOUND_ERR);
    if (!found) return;
    // For text, argument 1 is the encoding and the range moves to arguments 2 and 3. Start
    // defaults to 0 and end to -1.
    std::size_t rangeAt = 1;
    if (form == ReadForm::Text) {
        // Only "utf-8", in any letter case, is accepted; anything else answers ENCODING_ERR.
        if (lowered(stringArgument(command, 1)) != "utf-8") {
            platform::log("Only UTF-8 encodings are currently supported by readAsText");
            answer(HSFileErrorResult(ENCODING_ERR), command);
            return;
        }
        rangeAt = 2;
    }
    const std::int64_t start = integerArgument(argument(command, rangeAt)).value_or(0);
    const std::int64_t end = integerArgument(argument(command, rangeAt + 1)).value_or(-1);
    auto* delegate = commandDelegate();
    // Without a command delegate nothing is read and nothing is answered.
    if (!delegate) return;
    // The file system, URL and callback id are copied into the background task, which answers
    // through the delegate itself.
    delegate->runInBackground([delegate, fileSystem = found->first, url = found->second, start, end,
                               form, callbackId = command.callbackId()] {
        fileSystem->readFileAtURL(
            url, start, end,
            [&](std::optional<std::vector<std::uint8_t>> data, std::optional<std::string> mime,
                int error) {
                HSPluginResult result;
                if (!data) {
                    result = HSFileErrorResult(error);
                } else if (form == ReadForm::Text) {
                    const auto* text = reinterpret_cast<const gchar*>(data->data());
                    if (g_utf8_validate_len(text, data->size(), nullptr)) {
                        result = HSPluginResult::resultWithStatusMessageAsString(
                            kOk, std::string(text, data->size()));
                    } else {
                        result = HSFileErrorResult(ENCODING_ERR);
                    }
                } else if (form == ReadForm::DataURL) {
                    result = HSPluginResult::resultWithStatusMessageAsString(
                        kOk, "data:" + mime.value_or("*/*") + ";base64," +
                                 hs_base64EncodedString(*data));
                } else if (form == ReadForm::ArrayBuffer) {
                    result = HSPluginResult::resultWithStatusMessageAsArrayBuffer(kOk, *data);
                } else {
                    result =
                        HSPluginResult::resultWithStatusMessageAsString(kOk, binaryString(*data));
                }
                delegate->sendPluginResult(result, callbackId);
            });
    });
}

void HSFile::write(const HSInvokedUrlCommand& command) {
    const auto found = target(command, 0, NOT_FOUND_ERR);
    if (!found) return;
    const Json& positionValue = argument(command, 2);
    // A missing position writes at 0; a fractional, non-numeric or negative position answers
    // INVALID_MODIFICATION_ERR.
    const auto position =
        positionValue.is_null() ? std::optional<std::int64_t>(0) : integerArgument(positionValue);
    if (!position || *position < 0) {
        answer(HSFileErrorResult(INVALID_MODIFICATION_ERR), command);
        return;
    }
    auto* delegate = commandDelegate();
    if (!delegate) return;
    // The command shares its arguments, so the data is not copied on the way.
    delegate->runInBackground([delegate, fileSystem = found->first, url = found->second, command,
                               position = static_cast<std::uint64_t>(*position)] {
        const Json& data = argument(command, 1);
        HSPluginResult result;
        // Text is written as its bytes and binary data as it is; any other type answers an Error.
        if (data.is_string()) {
            const std::string& text = data.get_ref<const std::string&>();
            result = fileSystem->writeAtPosition(
                url, position, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        } else if (data.is_binary()) {
            const auto& bytes = data.get_binary();
            result = fileSystem->writeAtPosition(url, position, {bytes.data(), bytes.size()});
        } else {
            result =
                HSPluginResult::resultWithStatusMessageAsString(kError, "Invalid parameter type");
        }
        delegate->sendPluginResult(result, command.callbackId());
    });
}

void HSFile::truncate(const HSInvokedUrlCommand& command) {
    const auto found = target(command, 0, NOT_FOUND_ERR);
    if (!found) return;
    // The size must be a whole number of at least 0; anything else answers
    // INVALID_MODIFICATION_ERR.
    const auto size = integerArgument(argument(command, 1));
    if (!size || *size < 0) {
        answer(HSFileErrorResult(INVALID_MODIFICATION_ERR), command);
        return;
    }
    answer(found->first->truncateFileAtURL(found->second, static_cast<std::uint64_t>(*size)),
           command);
}

void HSFile::testFileExists(const HSInvokedUrlCommand& command) {
    // Only paths inside the file systems are looked at.
    const std::string path = stringArgument(command, 0);
    // Relative paths, and paths no file system claims, count as missing.
    const auto url =
        path.empty() || path[0] != '/' ? std::nullopt : fileSystemURLforLocalPath(path);
    const auto local = url ? filesystemPathForURL(*url) : std::nullopt;
    struct stat info {};
    // lstat counts a symbolic link itself, even one whose target is gone.
    const bool found = local && ::lstat(local->c_str(), &info) == 0;
    answer(HSPluginResult::resultWithStatusMessageAsInt(kOk, found ? 1 : 0), command);
}

void HSFile::testDirectoryExists(const HSInvokedUrlCommand& command) {
    const std::string path = stringArgument(command, 0);
    const auto url =
        path.empty() || path[0] != '/' ? std::nullopt : fileSystemURLforLocalPath(path);
    const auto local = url ? filesystemPathForURL(*url) : std::nullopt;
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    const bool found = local && ::stat(local->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    answer(HSPluginResult::resultWithStatusMessageAsInt(kOk, found ? 1 : 0), command);
}

void HSFile::getFreeDiskSpace(const HSInvokedUrlCommand& command) {
    // Free space is measured on the "files" folder in documents, which is made first so it exists;
    // failure reports "0".
    makeFolder(appDocsPath_);
    const auto free = checkFreeDiskSpace(appDocsPath_);
    answer(HSPluginResult::resultWithStatusMessageAsString(kOk, std::to_string(free.value_or(0))),
           command);
}

void HSFile::_getLocalFilesystemPath(const HSInvokedUrlCommand& command) {
    const auto url = fileSystemURLforArg(stringArgument(command, 0));
    // Any registered file system may answer here, the photo library included, unlike the published
    // localPathIn.
    const auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!path) {
        answer(
            HSPluginResult::resultWithStatusMessageAsString(kError, "Cannot resolve URL to a file"),
            command);
        return;
    }
    answer(HSPluginResult::resultWithStatusMessageAsString(kOk, *path), command);
}

void HSFile::writeToken(const HSInvokedUrlCommand& command) {
    answer(
        HSPluginResult::resultWithStatusMessageAsString(kOk, HSFilesystemURLProtocol::writeToken()),
        command);
}

void HSFile::listAssets(const HSInvokedUrlCommand& command) {
    // Without a command delegate nothing is answered.
    auto* delegate = commandDelegate();
    if (!delegate) return;
    delegate->runInBackground([delegate, callbackId = command.callbackId()] {
        platform::PhotoLibrary::Status status;
        std::string error;
        const auto assets = platform::PhotoLibrary::allAssets(&status, &error);
        // Denied access is logged and answered as SECURITY_ERR; otherwise every asset becomes one
        // item.
        if (status == platform::PhotoLibrary::Status::AccessDenied) {
            platform::logf("Error: %@", error);
            delegate->sendPluginResult(HSFileErrorResult(SECURITY_ERR), callbackId);
            return;
        }
        Json list = Json::array();
        for (const auto& asset : assets) {
            const std::string url = asset.url();
            Json item = Json::object();
            item["url"] = url;
            // The full path is the asset URL without its first 16 characters, the
            // "assets-library:/" prefix.
            item["fullPath"] = url.substr(std::string("assets-library:/").size());
            item["name"] = asset.fileName;
            item["type"] = HSLocalFilesystem::getMimeTypeFromPath(asset.fileName).value_or("");
            item["size"] = asset.size;
            item["lastModifiedDate"] = asset.dateMilliseconds;
            list.push_back(std::move(item));
        }
        // An empty library answers an empty array.
        delegate->sendPluginResult(HSPluginResult(kOk, std::move(list)), callbackId);
    });
}
