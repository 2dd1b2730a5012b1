// Background work: the global concurrent queue of default priority, operation queues
// with a limit on concurrent operations, and serial queues.
//
// The first two are thread pools on std::jthread. A serial queue has a thread of its
// own, so work that may block for long (a slow SQL statement) never holds a pool
// worker. Tasks may be submitted from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class DispatchQueue {
  public:
    using Task = std::function<void()>;

    // The global concurrent queue of default priority.
    static void globalAsync(Task task);
    // Tests: blocks until every task submitted to the global queue has finished.
    static void waitForGlobalIdle();
};

// Runs its tasks one at a time, in submission order, on a thread of its own. The
// thread starts when work arrives and ends once the queue has been idle for a while,
// so an unused queue costs no thread. The destructor runs the tasks already submitted
// and waits for them; it must not be called from one of the queue's own tasks.
class SerialQueue {
  public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::chrono::milliseconds idleLinger = std::chrono::seconds(2));
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    // Blocks until every task submitted so far has finished.
    void waitUntilIdle();
    // True on the queue's thread while it runs one of the queue's tasks.
    bool isCurrent() const;

  private:
    void workerLoop();

    const std::chrono::milliseconds idleLinger_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool running_ = false;       // a task is executing
    bool threadActive_ = false;  // the worker loop has not returned
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

class OperationQueue {
  public:
    using Task = std::function<void()>;

    explicit OperationQueue(std::size_t maxConcurrentOperations = 1);
    ~OperationQueue();  // waits for running operations; drops queued ones
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(Task task);
    // Operations still waiting to start are dropped; running ones finish.
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    std::size_t operationCount() const;  // waiting plus running
    std::size_t maxConcurrentOperationCount() const;

  private:
    void workerLoop(std::stop_token stop);

    const std::size_t maxConcurrent_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Task> waiting_;
    std::size_t running_ = 0;
    std::vector<std::jthread> workers_;
};

}  // namespace platform
