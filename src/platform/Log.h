// The system log: single formatted lines, and fatal stops.
//
// Lines go to stderr unless a sink is installed (tests install a capturing sink through
// tests/support/CaptureLog). Callable from any thread; the sink is called under a lock,
// one line at a time.
#pragma once

#include <functional>
#include <string_view>

#include "platform/Format.h"

namespace platform {

using LogSink = std::function<void(std::string_view line)>;

void log(std::string_view line);

template <class... A>
void logf(std::string_view fmt, const A&... args) {
    log(format(fmt, args...));
}

// Replaces the sink; an empty function restores stderr. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Stops the program with a fixed message: logs it and aborts. Tests may install a
// handler that throws instead, so the stop can be observed.
[[noreturn]] void fatal(std::string_view text);

using FatalHandler = std::function<void(std::string_view text)>;
FatalHandler setFatalHandler(FatalHandler handler);

}  // namespace platform
