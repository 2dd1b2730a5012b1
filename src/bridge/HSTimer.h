// Named stopwatches, used by the host to time plugin start-up: start(name) and
// stop(name) log the elapsed milliseconds. Names match ignoring case; the first
// spelling given is the one logged.
//
// Meant for the main thread; a lock guards the table anyway. The shared instance is
// created on first use, thread-safely.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

struct HSTimerItem {
    std::string name;             // as first given, case kept
    double started = 0;           // wall-clock seconds
    std::optional<double> ended;  // set by stop
};

class HSTimer {
  public:
    static HSTimer& sharedInstance();

    // Logs "Timer called '%@' already exists." when the name is taken.
    static void start(const std::string& name);
    // Logs "[HSTimer][%@] %fms" and removes the timer, or "Timer called '%@' does not
    // exist.".
    static void stop(const std::string& name);
    static void clearAll();

    // Running timers by lower-cased name (a copy).
    std::map<std::string, HSTimerItem> items() const;

  private:
    HSTimer() = default;

    mutable std::mutex mutex_;
    std::map<std::string, HSTimerItem> items_;
};
