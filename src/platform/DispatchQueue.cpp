/*
 * Implements three kinds of background execution on one pattern. A mutex guards a deque of tasks;
 * workers pop a task, release the lock while it runs and retake the lock afterward; waiters block
 * on an idle condition until nothing is queued or running. The global queue is an OperationQueue
 * created on first use and never destroyed. A SerialQueue has at most one worker, started by async
 * and ending after an idle linger. An OperationQueue starts jthreads up to its limit and stops
 * them through their stop tokens.
 */
#include "platform/DispatchQueue.h"

#include <algorithm>

namespace platform {
namespace {

// The global queue: enough workers that a few blocking tasks (SQLite, file I/O) do not
// starve the rest, created once and kept for the life of the process.
std::size_t globalWidth() {
    const unsigned hw = std::thread::hardware_concurrency();
    // At least 4, otherwise twice the core count: 8 cores give 16, and a hardware_concurrency of 0
    // (unknown) gives 4.
    return std::max<std::size_t>(4, hw * 2);
}

OperationQueue& globalQueue() {
    // Never deleted, so its workers are not joined by static destructors at exit.
    static OperationQueue* q = new OperationQueue(globalWidth());
    return *q;
}

}  // namespace

void DispatchQueue::globalAsync(Task task) {
    globalQueue().addOperation(std::move(task));
}

void DispatchQueue::waitForGlobalIdle() {
    globalQueue().waitUntilAllOperationsAreFinished();
}

SerialQueue::SerialQueue(std::chrono::milliseconds idleLinger) : idleLinger_(idleLinger) {}

SerialQueue::~SerialQueue() {
    std::unique_lock lock(mutex_);
    // An idle worker leaves at once instead of lingering, while a worker with queued tasks runs
    // them all before its loop ends.
    stopping_ = true;
    wake_.notify_all();
    idle_.wait(lock, [this] { return !threadActive_; });
    lock.unlock();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // A live worker will pick the task up; notifying cuts short its idle wait.
    if (threadActive_) {
        wake_.notify_one();
        return;
    }
    // The previous worker has left its loop and touches nothing of ours any more, so
    // joining it here under the lock is short and safe.
    if (thread_.joinable()) thread_.join();
    threadActive_ = true;
    thread_ = std::thread([this] { workerLoop(); });
    // threadId_ is written under the lock, and the worker takes that lock before running anything,
    // so isCurrent sees the right id.
    threadId_ = thread_.get_id();
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(mutex_);
    return running_ && threadId_ == std::this_thread::get_id();
}

void SerialQueue::workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (tasks_.empty()) {
            if (stopping_) break;
            // Waits at most idleLinger_; if the queue is still empty the worker exits, and the
            // next async starts a fresh thread.
            wake_.wait_for(lock, idleLinger_, [this] { return !tasks_.empty() || stopping_; });
            if (tasks_.empty()) break;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        // The task's captures are destroyed before running_ is cleared, so waitUntilIdle returns
        // only after that destruction.
        task = nullptr;
        lock.lock();
        running_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
    // Cleared under the lock, so a later async starts a new thread and the destructor's wait ends.
    threadActive_ = false;
    idle_.notify_all();
}

OperationQueue::OperationQueue(std::size_t maxConcurrentOperations)
    : maxConcurrent_(std::max<std::size_t>(1, maxConcurrentOperations)) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
    }
    for (auto& w : workers_) w.request_stop();
    wake_.notify_all();
    // Clearing joins each jthread, and a worker inside a task finishes that task first.
    workers_.clear();  // joins
}

void OperationQueue::addOperation(Task task) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
    // Workers are started lazily, up to the limit.
    if (workers_.size() < maxConcurrent_ && workers_.size() < waiting_.size() + running_) {
        workers_.emplace_back([this](std::stop_token stop) { workerLoop(stop); });
    }
    wake_.notify_one();
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(mutex_);
    waiting_.clear();
    if (running_ == 0) idle_.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + running_;
}

std::size_t OperationQueue::maxConcurrentOperationCount() const {
    return maxConcurrent_;
}

void OperationQueue::workerLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // Returns when a task waits or a stop is requested; a stop ends the loop even with tasks
        // still queued.
        wake_.wait(lock, stop, [this] { return !waiting_.empty(); });
        if (stop.stop_requested()) return;
        Task task = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --running_;
        if (waiting_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace platform
