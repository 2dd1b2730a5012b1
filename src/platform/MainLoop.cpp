/*
 * Runs the main thread's loop on GLib's default context: a FIFO of posted tasks drained by one
 * custom GSource, one-shot and repeating GLib timeouts, and bounded loop runs for tests. Every
 * static MainLoop call forwards to the implementation held in gImpl, which is this GLib one unless
 * setImpl() installs another. post() may run on any thread: it appends under the queue mutex and
 * wakes the context. The loop then calls prepare, then check, then dispatch on the main thread.
 */
#include "platform/MainLoop.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Log.h"

namespace platform {
namespace {

// The process starts on the main thread, so static initialisation records it.
const std::thread::id gMainThread = std::this_thread::get_id();

// One GSource drains a FIFO of posted tasks. Each dispatch runs only the tasks queued
// before it began; anything posted meanwhile waits for the next dispatch, so the loop's
// other sources (input, drawing, the web view) get their turn in between.
struct PostQueue {
    // The GSource must be the first member. g_source_new allocates sizeof(PostQueue) and the
    // callbacks cast the GSource* back to PostQueue*.
    GSource source;
    std::mutex* mutex;
    std::deque<MainLoop::Task>* tasks;
};

struct PostState {
    std::mutex mutex;
    std::deque<MainLoop::Task> tasks;
    GSource* source = nullptr;
};

gboolean postPrepare(GSource* source, gint* timeout) {
    auto* q = reinterpret_cast<PostQueue*>(source);
    std::lock_guard lock(*q->mutex);
    *timeout = -1;
    return !q->tasks->empty();
}

gboolean postCheck(GSource* source) {
    auto* q = reinterpret_cast<PostQueue*>(source);
    std::lock_guard lock(*q->mutex);
    return !q->tasks->empty();
}

gboolean postDispatch(GSource* source, GSourceFunc, gpointer) {
    auto* q = reinterpret_cast<PostQueue*>(source);
    std::deque<MainLoop::Task> batch;
    {
        std::lock_guard lock(*q->mutex);
        // Swapping takes exactly the tasks queued so far. Tasks posted while this batch runs land
        // in the emptied queue and wait for the next dispatch.
        batch.swap(*q->tasks);
    }
    while (!batch.empty()) {
        MainLoop::Task task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // A task that throws must not lose the ones queued behind it.
            std::lock_guard lock(*q->mutex);
            // The unrun tasks go back to the front in reverse, so they keep their order ahead of
            // newer posts. Example: with batch A, B, C, if B throws then C is requeued before
            // anything A or B posted.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                q->tasks->push_front(std::move(*it));
            throw;
        }
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gPostFuncs = {postPrepare, postCheck, postDispatch, nullptr, nullptr, nullptr};

PostState& postState() {
    // The queue state and its source are built once and attached to the default context. They are
    // never freed, so the raw pointers in PostQueue stay valid for the whole process.
    static PostState* s = [] {
        auto* st = new PostState();
        GSource* src = g_source_new(&gPostFuncs, sizeof(PostQueue));
        auto* q = reinterpret_cast<PostQueue*>(src);
        q->mutex = &st->mutex;
        q->tasks = &st->tasks;
        g_source_set_priority(src, G_PRIORITY_DEFAULT);
        g_source_set_name(src, "platform::MainLoop::post");
        g_source_attach(src, g_main_context_default());
        st->source = src;
        return st;
    }();
    return *s;
}

GMainLoop* mainLoop() {
    static GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    return loop;
}

struct TimerTask {
    MainLoop::Task task;
    bool repeating;
};

gboolean timerFired(gpointer data) {
    auto* t = static_cast<TimerTask*>(data);
    t->task();
    // A repeating timer keeps its source alive. A one-shot removes it, and timerDestroy then frees
    // the TimerTask.
    return t->repeating ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void timerDestroy(gpointer data) {
    delete static_cast<TimerTask*>(data);
}

// The loop of GTK and WebKitGTK: GLib's default main context.
class GLibMainLoop final : public MainLoop::Impl {
  public:
    void post(MainLoop::Task task) override {
        auto& s = postState();
        {
            std::lock_guard lock(s.mutex);
            s.tasks.push_back(std::move(task));
        }
        g_main_context_wakeup(g_main_context_default());
    }

    MainLoop::TimerId addTimer(double seconds, MainLoop::Task task, bool repeating) override {
        // The negated test also turns NaN into 0, along with zero and negative delays.
        if (!(seconds > 0)) seconds = 0;
        // Milliseconds are truncated, for example 0.0015 s becomes 1 ms.
        auto ms = static_cast<guint>(seconds * 1000.0);
        GSource* src = g_timeout_source_new(ms);
        g_source_set_callback(src, timerFired, new TimerTask{std::move(task), repeating},
                              timerDestroy);
        guint id = g_source_attach(src, g_main_context_default());
        // After the unref, the context holds the only reference. Destroying the source, by cancel
        // or by a one-shot finishing, releases the TimerTask through timerDestroy.
        g_source_unref(src);
        return id;
    }

    void cancel(MainLoop::TimerId id) override {
        // Id 0 is treated as "no timer". An id whose one-shot has already fired finds no source
        // and does nothing.
        if (id == 0) return;
        GSource* src = g_main_context_find_source_by_id(g_main_context_default(), id);
        if (src) g_source_destroy(src);
    }

    void run() override {
        // Creating the post state first ensures its source is attached before the loop starts
        // iterating.
        postState();
        g_main_loop_run(mainLoop());
    }

    void quit() override { g_main_loop_quit(mainLoop()); }

    void runUntilIdle() override {
        postState();
        while (g_main_context_iteration(g_main_context_default(), FALSE)) {
        }
    }

    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) override {
        postState();
        GMainContext* ctx = g_main_context_default();
        // Example: a timeout of 0.5 sets the deadline 500000 µs after now.
        const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
        while (!predicate()) {
            const gint64 now = g_get_monotonic_time();
            // At the deadline the predicate gets one last evaluation, so a condition met on the
            // final pass still reports true.
            if (now >= deadline) return predicate();
            // Wake at least every 10 ms so the deadline is honoured while nothing happens.
            guint id = g_timeout_add(
                10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
            g_main_context_iteration(ctx, TRUE);
            // Each pass's wake-up timer is removed if it has not fired yet, so timers do not pile
            // up across iterations.
            if (GSource* src = g_main_context_find_source_by_id(ctx, id)) g_source_destroy(src);
        }
        return true;
    }

    void runFor(double seconds) override {
        const double end = static_cast<double>(g_get_monotonic_time()) / 1e6 + seconds;
        // The predicate ends the run at the end time. The extra second keeps the deadline from
        // cutting it short; for example, runFor(2) stops at 2 s with its deadline at 3 s.
        runUntil([&] { return static_cast<double>(g_get_monotonic_time()) / 1e6 >= end; },
                 seconds + 1);
    }
};

GLibMainLoop gGLibLoop;
// The atomic pointer lets off-thread post() calls read the implementation that setImpl() installs
// on the main thread.
std::atomic<MainLoop::Impl*> gImpl{&gGLibLoop};

MainLoop::Impl& impl() {
    return *gImpl.load(std::memory_order_acquire);
}

}  // namespace

MainLoop::Impl* MainLoop::setImpl(Impl* replacement) {
    assertMainThread();
    // A null replacement restores GLib's loop. The return is null when GLib's was active, so
    // passing the result back to setImpl() restores the earlier state.
    Impl* previous = gImpl.exchange(replacement ? replacement : &gGLibLoop);
    return previous == &gGLibLoop ? nullptr : previous;
}

void MainLoop::post(Task task) {
    impl().post(std::move(task));
}

MainLoop::TimerId MainLoop::postAfter(double seconds, Task task) {
    return impl().addTimer(seconds, std::move(task), false);
}

MainLoop::TimerId MainLoop::repeat(double seconds, Task task) {
    return impl().addTimer(seconds, std::move(task), true);
}

void MainLoop::cancel(TimerId id) {
    impl().cancel(id);
}

bool MainLoop::isMainThread() {
    return std::this_thread::get_id() == gMainThread;
}

void MainLoop::run() {
    assertMainThread();
    impl().run();
}

void MainLoop::quit() {
    impl().quit();
}

void MainLoop::runUntilIdle() {
    assertMainThread();
    impl().runUntilIdle();
}

bool MainLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    assertMainThread();
    return impl().runUntil(predicate, timeoutSeconds);
}

void MainLoop::runFor(double seconds) {
    assertMainThread();
    impl().runFor(seconds);
}

void assertMainThread() {
    if (!MainLoop::isMainThread())
        fatal("platform: main-thread-only code called off the main thread");
}

}  // namespace platform
