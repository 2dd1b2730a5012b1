// A started Pulse for the analytics benchmarks: an app bundle under `root` whose
// Info.json names it, the app folders there, Pulse's settings in a defaults file of
// their own, crash capture off, and the library started with a benchmark key. Undone,
// and `root` removed, when the object goes.
#pragma once

#include <filesystem>

#include "platform/UserDefaults.h"

class PulseBenchApp {
  public:
    explicit PulseBenchApp(const std::filesystem::path& root);
    ~PulseBenchApp();
    PulseBenchApp(const PulseBenchApp&) = delete;
    PulseBenchApp& operator=(const PulseBenchApp&) = delete;

  private:
    std::filesystem::path root_;
    platform::UserDefaults defaults_;
};
