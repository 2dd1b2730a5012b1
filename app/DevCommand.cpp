/*
 * Watches an app folder with GIO monitors on the main loop and turns bursts of file events into
 * one reload or one restart. Each event goes from onEvent to noteChange, which records the
 * relative path in changed_ and rearms a single timer. When the timer fires, settle filters the
 * batch and, if configuration files changed, checks that config.xml still parses with expat. It
 * then fills the shared DevReload and either calls the restart callback or reloads the view. The
 * page-loaded observer registered at construction prints the timing and clears the pending record.
 */
#include "DevCommand.h"

#include <expat.h>

#include <cstdio>
#include <memory>

#include "bridge/HSNotifications.h"
#include "host/HSConfigParser.h"
#include "platform/FileReading.h"

namespace fs = std::filesystem;

namespace {

constexpr guint kSettleMs = 100;

// Editors' swap, backup and lock files are not the app's.
bool ignoredName(const std::string& name) {
    // Names starting with '.' are ignored as well, which also keeps hidden folders under www/ from
    // being watched.
    return name.empty() || name[0] == '.' || name[0] == '#' || name.back() == '~' ||
           name == "4913" ||
           (name.size() > 4 && (name.ends_with(".swp") || name.ends_with(".swx")));
}

}  // namespace

DevWatcher::DevWatcher(fs::path appDir, platform::WebView& view, DevReload& pending,
                       std::function<void()> restart)
    : appDir_(std::move(appDir)), view_(view), pending_(pending), restart_(std::move(restart)) {
    // The app folder itself is watched flat, since only its config.xml and Info.json matter, while
    // www/ is watched with every subfolder.
    watch(appDir_, false);
    watch(appDir_ / "www", true);
    loadToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kHSPageDidLoadNotification, &view_, [this](const platform::Notification&) {
            if (!pending_.active) return;
            pending_.active = false;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - pending_.started)
                                .count();
            std::string names;
            for (const auto& file : pending_.files) names += (names.empty() ? "" : ", ") + file;
            std::fprintf(stderr, "reloaded %s in %lld ms\n", names.c_str(),
                         static_cast<long long>(ms));
            std::fflush(stderr);
        });
}

DevWatcher::~DevWatcher() {
    platform::NotificationCenter::defaultCenter().removeObserver(loadToken_);
    // Removing the pending timer first keeps settle from running on a destroyed watcher.
    if (timer_) g_source_remove(timer_);
    for (GFileMonitor* monitor : monitors_) {
        // Handlers are disconnected before the monitor is cancelled, so that no late change signal
        // reaches this object.
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
}

void DevWatcher::watch(const fs::path& folder, bool recursive) {
    // watched_ keeps a folder from getting a second monitor when it is reported again, for example
    // as a new folder under www/.
    if (!watched_.insert(folder.string()).second) return;
    GFile* file = g_file_new_for_path(folder.c_str());
    GError* error = nullptr;
    GFileMonitor* monitor =
        g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (!monitor) {
        std::fprintf(stderr, "hybridshell dev: cannot watch %s: %s\n", folder.c_str(),
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return;
    }
    g_file_monitor_set_rate_limit(monitor, 50);
    g_signal_connect(monitor, "changed", G_CALLBACK(&DevWatcher::onEvent), this);
    monitors_.push_back(monitor);
    if (!recursive) return;
    std::error_code ec;
    // The walk uses an error code, so an unreadable subfolder just ends it without throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) && !ignoredName(entry.path().filename().string())) {
            watch(entry.path(), true);
        }
    }
}

void DevWatcher::onEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer self) {
    // self is the watcher that watch passed to g_signal_connect.
    auto* watcher = static_cast<DevWatcher*>(self);
    auto pathOf = [](GFile* f) {
        char* raw = f ? g_file_get_path(f) : nullptr;
        fs::path path = raw ? fs::path(raw) : fs::path();
        g_free(raw);
        return path;
    };
    switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGED:
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
            watcher->noteChange(pathOf(file), false);
            break;
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
            watcher->noteChange(pathOf(file), true);
            break;
        case G_FILE_MONITOR_EVENT_RENAMED: {
            // An editor's save: a temporary file renamed over the real one.
            const fs::path from = pathOf(file);
            // The temporary name leaves the batch and the destination is recorded instead, so a
            // save by rename reports only the real file.
            watcher->changed_.erase(from.lexically_relative(watcher->appDir_).string());
            watcher->noteChange(pathOf(other), false);
            break;
        }
        default:
            break;
    }
}

void DevWatcher::noteChange(const fs::path& path, bool removed) {
    // Only files under www/ and the top-level config.xml and Info.json count; other files in the
    // app folder are dropped here.
    if (path.empty() || ignoredName(path.filename().string())) return;
    const fs::path relative = path.lexically_relative(appDir_);
    const std::string name = relative.string();
    const bool inWww = !relative.empty() && *relative.begin() == "www";
    if (!inWww && name != "config.xml" && name != "Info.json") return;
    std::error_code ec;
    // A folder made under www/ is watched too (the ones below it with it).
    if (inWww && !removed && fs::is_directory(path, ec)) watch(path, true);
    // A removed folder leaves watched_, so a folder made again at the same path gets a monitor
    // again.
    if (removed) watched_.erase(path.string());
    // A later event for the same path overwrites the earlier one, so the last state seen wins.
    changed_[name] = removed;
    // Each change restarts the wait, so a burst of saves settles kSettleMs after its last event.
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(
        kSettleMs,
        +[](gpointer self) -> gboolean {
            auto* watcher = static_cast<DevWatcher*>(self);
            watcher->timer_ = 0;
            watcher->settle();
            return G_SOURCE_REMOVE;
        },
        this);
}

void DevWatcher::settle() {
    std::vector<std::string> files;
    bool configuration = false;
    std::error_code ec;
    for (const auto& [name, removed] : changed_) {
        // A temporary file that came and went within the batch is no change.
        if (!removed && !fs::exists(appDir_ / name, ec)) continue;
        if (fs::is_directory(appDir_ / name, ec)) continue;
        files.push_back(name);
        configuration = configuration || name == "config.xml" || name == "Info.json";
    }
    changed_.clear();
    if (files.empty()) return;
    std::string error;
    // A broken config.xml drops only the configuration files from the batch; changes under www/ in
    // the same batch still reload the page.
    if (configuration && !configParses(appDir_ / "config.xml", error)) {
        std::fprintf(stderr, "%s; the last good config.xml keeps running\n", error.c_str());
        std::fflush(stderr);
        configuration = false;
        std::erase_if(files,
                      [](const std::string& f) { return f == "config.xml" || f == "Info.json"; });
        if (files.empty()) return;
    }
    // pending_ is filled before restart_ runs, so the restarted app's first page load reports this
    // reload.
    pending_.active = true;
    pending_.files = files;
    pending_.started = std::chrono::steady_clock::now();
    if (configuration) {
        restart_();
    } else {
        view_.reload();
    }
}

bool DevWatcher::configParses(const fs::path& file, std::string& error) {
    std::string reason;
    // The file is read with the same size limit the config parser uses.
    const auto xml = platform::readRegularFile(file, HSConfigParser::kMaxConfigBytes, reason);
    if (!xml) {
        error = "ERROR: config.xml cannot be read (" + reason + ")";
        return false;
    }
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> reader(XML_ParserCreate(nullptr),
                                                                   XML_ParserFree);
    if (!reader) {
        error = "Failed to initialize XML parser.";
        return false;
    }
    // The whole text goes into one final XML_Parse call, which checks only well-formedness, not
    // what the widget holds.
    if (XML_Parse(reader.get(), xml->data(), static_cast<int>(xml->size()), XML_TRUE) ==
        XML_STATUS_OK) {
        return true;
    }
    error = "config.xml parse error line " +
            std::to_string(XML_GetCurrentLineNumber(reader.get())) + " col " +
            std::to_string(XML_GetCurrentColumnNumber(reader.get()) + 1) + ": " +
            XML_ErrorString(XML_GetErrorCode(reader.get()));
    return false;
}
