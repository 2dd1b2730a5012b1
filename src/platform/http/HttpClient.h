// The program's one HTTP client (http, https and file URLs), for plugins and the
// analytics library alike.
//
// Requests run on the client's own transfer thread (libcurl's multi interface); each
// request's events go to its delegate through the event queue the caller names, in
// order, one at a time: a response head, the body in pieces as it arrives, upload
// progress, then exactly one of finished or failed. A cancelled request delivers no
// further event. Bodies stream both ways: a response is never gathered by the client,
// and at most a few megabytes of it wait for a slow delegate before the client stops
// reading from the network. start() and cancel() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/http/HttpTypes.h"

namespace platform {

class OperationQueue;

// Runs a task somewhere, in order of submission (a serial queue or the main loop).
using EventQueue = std::function<void(std::function<void()>)>;
EventQueue mainLoopEventQueue();
// The operation queue must be serial (one operation at a time). Requests hold it while
// they post, but its owner must keep it until the last event has run: a queue destroyed
// with events still waiting drops them.
EventQueue operationEventQueue(std::shared_ptr<OperationQueue> queue);

class HttpDelegate {
  public:
    virtual ~HttpDelegate() = default;
    // The head of the final response (after redirects). Comes before any data.
    virtual void didReceiveResponse(const HttpResponse& /*response*/) {}
    virtual void didReceiveData(std::span<const std::uint8_t> /*bytes*/) {}
    // A look at each piece of the body on the transfer thread itself, after the head
    // (given again here) and before the piece is queued. A delegate that keeps the piece
    // (true; it writes it to a file, say) gets no didReceiveData for it, and so no copy
    // and no trip through the queue; didTakeData then runs on the event queue after
    // such pieces: every few milliseconds while they come, once more before
    // didFinishLoading, and at most one waiting at a time. It must not block for long.
    virtual bool takeDataOnTransferThread(const HttpResponse& /*response*/,
                                          std::span<const std::uint8_t> /*bytes*/) {
        return false;
    }
    virtual void didTakeData() {}
    // Bytes of the request body sent so far and the total (-1 when unknown): every few
    // milliseconds while the body goes out, and the last count before didFinishLoading.
    virtual void didSendBodyData(std::int64_t /*sent*/, std::int64_t /*expected*/) {}
    virtual void didFinishLoading() {}
    virtual void didFailWithError(const HttpError& /*error*/) {}
};

class HttpTask {
  public:
    // Stops the request; no event is delivered after this returns, except one already
    // running on the event queue. Idempotent.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    std::uint64_t id() const { return id_; }

  private:
    friend class HttpClient;
    explicit HttpTask(std::uint64_t id) : id_(id) {}
    const std::uint64_t id_;
    std::atomic<bool> cancelled_{false};
};

class HttpClient {
  public:
    static HttpClient& shared();

    // Starts the request; the delegate is held until the last event was delivered.
    std::shared_ptr<HttpTask> start(HttpRequest request, std::shared_ptr<HttpDelegate> delegate,
                                    EventQueue queue);

    struct SyncResult {
        std::optional<HttpResponse> response;
        std::vector<std::uint8_t> body;
        std::optional<HttpError> error;
    };
    // Waits for the whole answer, keeping at most maxBodyBytes of the body (the request
    // fails beyond that). Never on the main thread.
    SyncResult sendSynchronous(HttpRequest request, std::size_t maxBodyBytes = 16 << 20);

    // Requests running now (for tests and diagnostics).
    std::size_t activeCount() const;

    class Impl;

  private:
    friend class HttpTask;
    HttpClient();
    ~HttpClient();
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
