// The host's command delegate: renders plugin results as calls of the page's
// deliverResult function and evaluates them, evaluates plugin script, runs background
// work, and forwards plugin questions to its bridge session and settings, user-agent and
// whitelist questions to the session's host.
//
// sendPluginResult() and evalJs() may be called from any thread; evaluation itself
// happens on the main thread, in call order. A result sent by a command while the
// queue runs it is evaluated at once; results from background work, from outside a
// command, or while responses are delayed are evaluated on a later main-loop pass.
// Owned by the bridge session; holds it through a non-owning pointer (HSCommandSession)
// cleared by dispose(). Background work started through runInBackground() may answer
// through this delegate up to its last line: the destructor waits for work still running.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HSCommandDelegate.h"

class HSCommandHost;
class HSCommandQueue;
class HSCommandSession;

class HSCommandDelegateImpl : public HSCommandDelegate {
  public:
    static constexpr std::size_t kMaxCallbackIdLength = 100;

    explicit HSCommandDelegateImpl(HSCommandSession* session);
    ~HSCommandDelegateImpl() override;
    HSCommandDelegateImpl(const HSCommandDelegateImpl&) = delete;
    HSCommandDelegateImpl& operator=(const HSCommandDelegateImpl&) = delete;

    void dispose();

    std::optional<std::string> pathForResource(const std::string& path) const override;
    HSPlugin* getCommandInstance(const std::string& pluginName) override;
    void sendPluginResult(const HSPluginResult& result,
                          const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> work) override;
    std::string userAgent() const override;
    bool URLIsWhitelisted(const std::string& url) const override;
    const platform::Json& settings() const override;

    // Runs the queue with every evaluation deferred to a later pass (the page is
    // inside a navigation callback and cannot take script now).
    void flushCommandQueueWithDelayedJs();

    // Up to 100 characters from A-Z, a-z, 0-9, ".", "_" and "-".
    static bool isValidCallbackId(const std::optional<std::string>& callbackId);
    // Evaluates now when a command is running on the main thread and responses are not
    // delayed; otherwise posts the evaluation to the main loop.
    void evalJsHelper(std::string js);
    // Main thread: evaluates the script, then queues and runs the calls the page
    // answers with.
    void evalJsHelper2(const std::string& js);

  private:
    struct Lifeline;
    struct BackgroundWork;

    HSCommandQueue* commandQueue() const;
    HSCommandHost* host() const;

    HSCommandSession* session_ = nullptr;
    std::atomic<bool> delayResponses_{false};
    std::shared_ptr<Lifeline> lifeline_;
    std::shared_ptr<BackgroundWork> background_;
};
