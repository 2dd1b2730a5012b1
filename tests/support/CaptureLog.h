// Captures log lines for the length of a test (RAII), and turns fatal stops into
// exceptions the test can expect.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace testing_support {

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CaptureLog {
  public:
    CaptureLog();
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;  // any line containing the fragment
    std::size_t count(const std::string& fragment) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    platform::LogSink previous_;
    platform::FatalHandler previousFatal_;
};

}  // namespace testing_support
