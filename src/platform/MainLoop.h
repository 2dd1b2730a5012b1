// The main thread's run loop, on GLib's default main context (the loop GTK and
// WebKitGTK dispatch on).
//
// "The main thread" is the thread that started the process. post() may be called from
// any thread: posted work runs on the main thread in first-in first-out order, each
// dispatch running only what was queued before it began, so work that re-posts itself
// yields to events, timers and the web view in between.
//
// The calls go to an implementation: GLib's, unless a test installs its own (a fake
// loop whose timers follow the injectable clock, in tests/support).
#pragma once

#include <functional>

namespace platform {

class MainLoop {
  public:
    using Task = std::function<void()>;
    using TimerId = unsigned int;

    // Runs the task on the main thread on a later pass, without waiting.
    static void post(Task task);
    // Runs the task on the main thread after the delay; returns a handle for cancel().
    static TimerId postAfter(double seconds, Task task);
    // Runs the task on the main thread every interval until cancelled.
    static TimerId repeat(double seconds, Task task);
    static void cancel(TimerId id);

    static bool isMainThread();

    // Main thread only. Runs the loop until quit().
    static void run();
    static void quit();

    // Main thread only, for tests and tools: dispatch until nothing is ready.
    static void runUntilIdle();
    // Dispatch until the predicate holds or the timeout passes; returns the predicate.
    static bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
    // Dispatch for the given time.
    static void runFor(double seconds);

    // What a loop implementation provides; the static calls above forward to it.
    class Impl {
      public:
        virtual ~Impl() = default;
        virtual void post(Task task) = 0;
        virtual TimerId addTimer(double seconds, Task task, bool repeating) = 0;
        virtual void cancel(TimerId id) = 0;
        virtual void run() = 0;
        virtual void quit() = 0;
        virtual void runUntilIdle() = 0;
        virtual bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) = 0;
        virtual void runFor(double seconds) = 0;
    };
    // Main thread only, while no other thread posts. Installs the implementation (not
    // owned; it must outlive its use) and returns the one it replaces; null restores
    // GLib's.
    static Impl* setImpl(Impl* impl);
};

// Stops the program when called off the main thread.
void assertMainThread();

}  // namespace platform
