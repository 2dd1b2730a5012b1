// Receives the batches of calls the page queued, decodes them and runs them one by
// one, in arrival order, on the main thread, yielding to the run loop after about 8 ms
// so the page can render between passes.
//
// Main thread only (large batches are decoded on a serial queue of their own, which
// then posts back to the main thread). Owned by the bridge session; holds it through a
// non-owning pointer (HSCommandSession) cleared by dispose(), and asks it for the web
// view, the plugins and the delegate that answers a call it refuses. Work it posts to
// the main loop checks that the queue still exists before touching it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class HSCommandSession;
class HSInvokedUrlCommand;
enum class HSPluginResultStatus : std::int32_t;

namespace platform {
class SerialQueue;
}

class HSCommandQueue {
  public:
    // Batches of this many characters or more are decoded off the main thread.
    static constexpr std::size_t kBackgroundDecodeThreshold = 4096;
    // Time a pass may run commands before it yields to the run loop.
    static constexpr double kMaxPassSeconds = 0.008;
    // Actions running longer than this are reported.
    static constexpr double kSlowActionMilliseconds = 10.0;

    explicit HSCommandQueue(HSCommandSession* session);
    ~HSCommandQueue();
    HSCommandQueue(const HSCommandQueue&) = delete;
    HSCommandQueue& operator=(const HSCommandQueue&) = delete;

    void dispose();
    // Forget the request counter; called when a page starts loading.
    void resetRequestId();

    // Queues a batch (JSON text of call entries). Empty text does nothing. Text that
    // is not a JSON array is logged and leaves nothing queued.
    void enqueueCommandBatch(std::string batchJSON);
    // A poke of the request bridge carrying the page's request counter.
    void processXhrExecBridgePoke(std::int64_t requestId);
    // Asks the page for its queued calls; the answer is queued and run.
    void fetchCommandsFromJs();
    // Runs queued calls until the queue is empty, the head batch is still decoding,
    // or the pass budget is spent (then it re-schedules itself). A nested call while a
    // pass runs returns at once. A plugin's exception ends the pass and propagates.
    void executePending();
    // executePending() for a caller at the top of a main-loop task (an evaluation's
    // completion, a posted re-run, a navigation callback): a plugin's exception is
    // logged and the rest of the queue runs on a later pass instead of the exception
    // unwinding into the loop.
    void runPendingFromMainLoop();
    // Runs one command; true when the plugin action ran. A command whose service is not
    // mapped (or whose class is unknown) is answered with ClassNotFound, one whose action
    // the plugin lacks with InvalidAction; the message is the line logged.
    bool execute(const HSInvokedUrlCommand& command);

    // Where large batches are decoded, shared by every command queue.
    static platform::SerialQueue& decodingQueue();

    bool currentlyExecuting() const { return executing_; }
    std::int64_t lastCommandQueueFlushRequestId() const { return lastCommandQueueFlushRequestId_; }
    // Batches waiting (including those still decoding).
    std::size_t pendingBatchCount() const { return queue_.size(); }

  private:
    struct BatchHolder;
    struct Lifeline;

    void scheduleExecutePending();
    void refuse(const HSInvokedUrlCommand& command, HSPluginResultStatus status,
                const std::string& logLine);
    static bool decodeBatch(const std::string& text, BatchHolder& holder);

    HSCommandSession* session_ = nullptr;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    bool executing_ = false;
    double startExecutionTime_ = 0;
    std::int64_t lastCommandQueueFlushRequestId_ = 0;
    std::shared_ptr<Lifeline> lifeline_;
};
