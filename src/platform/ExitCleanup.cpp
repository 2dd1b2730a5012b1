/*
 * Keeps a list of cleanup functions that runExitCleanups calls in reverse order of registration,
 * at exit through atexit and on any direct call.
 */
#include "platform/ExitCleanup.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Cleanups {
    std::mutex mutex;
    std::vector<void (*)()> pending;
};

Cleanups& cleanups() {
    // Never destroyed: atexit work may still need it after static destructors ran.
    static Cleanups* c = new Cleanups();
    return *c;
}

}  // namespace

void addExitCleanup(void (*cleanup)()) {
    // The first registration hooks runExitCleanups into atexit, once; a failed hook is ignored.
    static const bool registered = [] { return std::atexit(runExitCleanups) == 0; }();
    (void)registered;
    auto& c = cleanups();
    std::lock_guard lock(c.mutex);
    c.pending.push_back(cleanup);
}

void runExitCleanups() {
    std::vector<void (*)()> due;
    {
        auto& c = cleanups();
        std::lock_guard lock(c.mutex);
        // Swapping the list out runs each function once, and a cleanup that registers another
        // waits for a later run.
        due.swap(c.pending);
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it) (*it)();
}

}  // namespace platform
