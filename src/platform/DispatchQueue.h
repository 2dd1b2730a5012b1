// Background work: the global concurrent queue of default priority, and operation
// queues with a limit on concurrent operations.
//
// Both are thread pools on std::jthread. Tasks may be submitted from any thread.
#pragma once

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
