/*
 * Routes log lines to stderr or an installed sink, and runs fatal stops. One mutex guards both the
 * sink and the fatal handler, so a call that swaps one can run at any time from any thread.
 */
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

struct LogState {
    std::mutex mutex;
    LogSink sink;
    FatalHandler fatal;
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

void log(std::string_view line) {
    auto& s = state();
    // The sink runs while this non-recursive mutex is held, so a sink that calls log() itself
    // would block on it.
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

LogSink setLogSink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Swapping hands back the previous sink through the same parameter.
    std::swap(s.sink, sink);
    return sink;
}

FatalHandler setFatalHandler(FatalHandler handler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.fatal, handler);
    return handler;
}

void fatal(std::string_view text) {
    log(text);
    FatalHandler handler;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // The handler is copied under the lock and called outside it, so it may log or install
        // handlers. If it returns instead of throwing, the process still aborts.
        handler = s.fatal;
    }
    if (handler) handler(text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
