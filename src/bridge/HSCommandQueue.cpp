#include "bridge/HSCommandQueue.h"

#include <exception>
#include <mutex>

#include "bridge/HSCommandDelegate.h"
#include "bridge/HSCommandHost.h"
#include "bridge/HSCommandSession.h"
#include "bridge/HSInvokedUrlCommand.h"
#include "bridge/HSJSONSerializing.h"
#include "bridge/HSPlugin.h"
#include "bridge/HSPluginResult.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace {

constexpr const char* kFetchQueuedCallsScript = "hybrid.require('hybrid/exec').fetchQueuedCalls()";

}  // namespace

// A batch in arrival order. It joins the queue before decoding starts, so a batch
// decoded on another thread never overtakes one that arrived earlier. `decoded` and
// `batch` are written by the decoder under the lock; everything else is main-thread.
struct HSCommandQueue::BatchHolder {
    std::mutex mutex;
    bool decoded = false;
    bool failed = false;
    platform::Json batch;
    std::size_t next = 0;
};

// Work posted to the main loop holds this, not the queue: the queue's destructor
// clears it, and posted work finding it empty does nothing.
struct HSCommandQueue::Lifeline {
    HSCommandQueue* queue;
};

HSCommandQueue::HSCommandQueue(HSCommandSession* session)
    : session_(session), lifeline_(std::make_shared<Lifeline>(Lifeline{this})) {}

HSCommandQueue::~HSCommandQueue() {
    lifeline_->queue = nullptr;
}

void HSCommandQueue::dispose() {
    session_ = nullptr;
}

void HSCommandQueue::resetRequestId() {
    lastCommandQueueFlushRequestId_ = 0;
}

// Text that is not JSON is logged by the JSON helper; valid JSON that is not an array
// of calls is logged here. Either way the holder is marked failed and later dropped.
bool HSCommandQueue::decodeBatch(const std::string& text, BatchHolder& holder) {
    std::optional<platform::Json> value = hs_JSONObject(text);
    if (value && !value->is_array()) {
        platform::log("ERROR: Command batch is not an array of calls; dropped.");
        value.reset();
    }
    std::lock_guard lock(holder.mutex);
    holder.decoded = true;
    holder.failed = !value;
    if (value) holder.batch = std::move(*value);
    return !holder.failed;
}

void HSCommandQueue::enqueueCommandBatch(std::string batchJSON) {
    if (batchJSON.empty()) return;
    auto holder = std::make_shared<BatchHolder>();
    if (batchJSON.size() >= kBackgroundDecodeThreshold) {
        queue_.push_back(holder);
        decodingQueue().async([holder, text = std::move(batchJSON), life = lifeline_] {
            decodeBatch(text, *holder);
            platform::MainLoop::post([life] {
                if (life->queue) life->queue->runPendingFromMainLoop();
            });
        });
        return;
    }
    if (decodeBatch(batchJSON, *holder)) queue_.push_back(std::move(holder));
}

platform::SerialQueue& HSCommandQueue::decodingQueue() {
    // Its own thread, never shared with plugin work, so a decode never waits behind a
    // slow background task. Kept for the life of the process.
    static auto* queue = new platform::SerialQueue();
    return *queue;
}

void HSCommandQueue::processXhrExecBridgePoke(std::int64_t requestId) {
    // After a reset only the page's first poke (counter 1) is taken; others are stale.
    if (lastCommandQueueFlushRequestId_ == 0 && requestId != 1) return;
    if (requestId > lastCommandQueueFlushRequestId_) {
        lastCommandQueueFlushRequestId_ = requestId;
        fetchCommandsFromJs();
        // Pokes arrive as posted main-loop work, so this is the top of the task.
        runPendingFromMainLoop();
    }
}

void HSCommandQueue::fetchCommandsFromJs() {
    platform::WebView* view = session_ ? session_->host().webView() : nullptr;
    if (!view) return;
    view->evaluateScript(kFetchQueuedCallsScript, [life = lifeline_](const std::string& result) {
        if (HSCommandQueue* queue = life->queue) {
            queue->enqueueCommandBatch(result);
            queue->runPendingFromMainLoop();
        }
    });
}

void HSCommandQueue::scheduleExecutePending() {
    platform::MainLoop::post([life = lifeline_] {
        if (life->queue) life->queue->runPendingFromMainLoop();
    });
}

void HSCommandQueue::runPendingFromMainLoop() {
    try {
        executePending();
    } catch (...) {
        // execute() has logged it; the calls behind the failed one still run.
        if (!queue_.empty()) scheduleExecutePending();
    }
}

void HSCommandQueue::executePending() {
    if (executing_) return;
    executing_ = true;
    startExecutionTime_ = platform::Clock::monotonic();
    struct EndPass {
        HSCommandQueue* queue;
        ~EndPass() {
            queue->executing_ = false;
            queue->startExecutionTime_ = 0;
        }
    } endPass{this};

    while (!queue_.empty()) {
        std::shared_ptr<BatchHolder> holder = queue_.front();
        {
            std::lock_guard lock(holder->mutex);
            // Still decoding: the decoder runs the queue again when it is done.
            if (!holder->decoded) return;
        }
        if (holder->failed || holder->next >= holder->batch.size()) {
            queue_.pop_front();
            continue;
        }
        while (holder->next < holder->batch.size()) {
            platform::Json entry = std::move(holder->batch[holder->next++]);
            if (holder->next == holder->batch.size()) queue_.pop_front();
            if (HSInvokedUrlCommand::isWellFormedEntry(entry)) {
                execute(*HSInvokedUrlCommand::commandFromJson(std::move(entry)));
            } else {
                platform::logf(
                    "ERROR: Malformed command entry (expected [callbackId, service, action, "
                    "[args]]), not run: %@",
                    entry);
            }
            if (!queue_.empty() &&
                platform::Clock::monotonic() - startExecutionTime_ > kMaxPassSeconds) {
                scheduleExecutePending();
                return;
            }
        }
    }
}

// A call that cannot run is answered with its failure, so the page's error callback
// (or its promise) learns why instead of waiting for ever; the log line is the message.
void HSCommandQueue::refuse(const HSInvokedUrlCommand& command, HSPluginResultStatus status,
                            const std::string& logLine) {
    platform::log(logLine);
    if (!session_) return;
    session_->commandDelegate().sendPluginResult(
        HSPluginResult::resultWithStatusMessageAsString(status, logLine), command.callbackId());
}

bool HSCommandQueue::execute(const HSInvokedUrlCommand& command) {
    if (command.className().empty() || command.methodName().empty()) {
        refuse(command,
               command.className().empty() ? HSPluginResultStatus::ClassNotFound
                                           : HSPluginResultStatus::InvalidAction,
               "ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    HSPlugin* plugin = session_ ? session_->getCommandInstance(command.className()) : nullptr;
    if (!plugin) {
        refuse(command, HSPluginResultStatus::ClassNotFound,
               platform::format(
                   "ERROR: Plugin '%@' not found, or is not a HSPlugin. Check your plugin "
                   "mapping in config.xml.",
                   command.className()));
        return false;
    }
    const double started = platform::Clock::monotonic();
    bool ran = false;
    try {
        ran = plugin->invokeAction(command.methodName(), command);
    } catch (const std::exception& e) {
        platform::logf("ERROR: Method '%@:' of Plugin '%@' threw: %@", command.methodName(),
                       command.className(), e.what());
        throw;
    } catch (...) {
        platform::logf("ERROR: Method '%@:' of Plugin '%@' threw: %@", command.methodName(),
                       command.className(), "unknown exception");
        throw;
    }
    if (!ran) {
        refuse(command, HSPluginResultStatus::InvalidAction,
               platform::format("ERROR: Method '%@' not defined in Plugin '%@'",
                                command.methodName() + ":", command.className()));
    }
    const double elapsedMs = (platform::Clock::monotonic() - started) * 1000.0;
    if (elapsedMs > kSlowActionMilliseconds) {
        platform::logf(
            "THREAD WARNING: ['%@'] took '%f' ms. Plugin should use a background thread.",
            command.className(), elapsedMs);
    }
    return ran;
}
