// `hybridshell dev [OPTIONS] [APP_DIR]`: the app runs with the web inspector open while
// its files are watched. A change under www/ reloads the page in the same window; a
// change to config.xml or Info.json restarts the app (a new window and host, with the
// plugins, whitelist and preferences read again) once config.xml parses, and keeps the
// last good configuration running, with the parse error on stderr, while it does not.
// Changes that arrive within 100 ms of each other (an editor saving several files)
// make one reload, which prints "reloaded www/app.js in 84 ms" once the page has loaded.
//
// Main thread only (GIO file monitors on the main loop).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

// A reload under way: what changed and when the reload began. It outlives a restart, so
// that the restarted app's first page load reports it.
struct DevReload {
    bool active = false;
    std::vector<std::string> files;  // relative to the app folder
    std::chrono::steady_clock::time_point started;
};

class DevWatcher {
  public:
    // restart is asked to end the run so that the app starts again; it must not destroy
    // the watcher from within the call.
    DevWatcher(std::filesystem::path appDir, platform::WebView& view, DevReload& pending,
               std::function<void()> restart);
    ~DevWatcher();
    DevWatcher(const DevWatcher&) = delete;
    DevWatcher& operator=(const DevWatcher&) = delete;

    // Whether the file is a readable, well-formed config.xml; else why not, in `error`
    // ("config.xml parse error line 3 col 5: mismatched tag").
    static bool configParses(const std::filesystem::path& file, std::string& error);

  private:
    void watch(const std::filesystem::path& folder, bool recursive);
    static void onEvent(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                        gpointer self);
    void noteChange(const std::filesystem::path& path, bool removed);
    void settle();

    std::filesystem::path appDir_;
    platform::WebView& view_;
    DevReload& pending_;
    std::function<void()> restart_;
    std::vector<GFileMonitor*> monitors_;
    std::set<std::string> watched_;        // the folders monitors_ watch
    std::map<std::string, bool> changed_;  // relative path -> removed
    guint timer_ = 0;
    platform::NotificationCenter::Token loadToken_ = 0;
};
