#include "bridge/HSCommandDelegateImpl.h"

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "bridge/HSCommandHost.h"
#include "bridge/HSCommandQueue.h"
#include "bridge/HSCommandSession.h"
#include "bridge/HSJSONText.h"
#include "bridge/HSPluginResult.h"
#include "bridge/HSWhitelist.h"
#include "platform/AppFolders.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/URL.h"

// Work posted to the main loop holds this, not the delegate: the delegate's destructor
// clears it, and posted work finding it empty does nothing. Read and written on the
// main thread only.
struct HSCommandDelegateImpl::Lifeline {
    HSCommandDelegateImpl* delegate;
};

// Counts the background blocks started through this delegate and not yet finished.
struct HSCommandDelegateImpl::BackgroundWork {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
};

HSCommandDelegateImpl::HSCommandDelegateImpl(HSCommandSession* session)
    : session_(session),
      lifeline_(std::make_shared<Lifeline>(Lifeline{this})),
      background_(std::make_shared<BackgroundWork>()) {}

HSCommandDelegateImpl::~HSCommandDelegateImpl() {
    lifeline_->delegate = nullptr;
    // A block may still be about to send its result through this delegate.
    std::unique_lock lock(background_->mutex);
    background_->finished.wait(lock, [this] { return background_->running == 0; });
}

void HSCommandDelegateImpl::dispose() {
    session_ = nullptr;
}

HSCommandQueue* HSCommandDelegateImpl::commandQueue() const {
    return session_ ? &session_->commandQueue() : nullptr;
}

HSCommandHost* HSCommandDelegateImpl::host() const {
    return session_ ? &session_->host() : nullptr;
}

std::optional<std::string> HSCommandDelegateImpl::pathForResource(const std::string& path) const {
    const HSCommandHost* owner = host();
    if (!owner) return std::nullopt;
    std::string directory = owner->wwwFolderName();
    std::string name = path;
    if (const auto slash = path.rfind('/'); slash != std::string::npos) {
        name = path.substr(slash + 1);
        directory += "/" + path.substr(0, slash);
    }
    if (auto found = platform::AppFolders::pathForResource(name, "", directory)) {
        return found->string();
    }
    return std::nullopt;
}

HSPlugin* HSCommandDelegateImpl::getCommandInstance(const std::string& pluginName) {
    return session_ ? session_->getCommandInstance(pluginName) : nullptr;
}

bool HSCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) {
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength) return false;
    for (const char c : *callbackId) {
        const bool allowed =
            std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        if (!allowed || static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void HSCommandDelegateImpl::sendPluginResult(const HSPluginResult& result,
                                             const std::optional<std::string>& callbackId) {
    // The page passes "INVALID" when it registered no callbacks and wants no answer.
    if (callbackId && *callbackId == "INVALID") return;
    if (!isValidCallbackId(callbackId)) {
        platform::log("Invalid callback id received by sendPluginResult");
        return;
    }
    // The message is written once, straight into the script: as the text a plugin
    // already rendered, or rendered from its value in place.
    const std::string* text = result.messageJSONText();
    const platform::Json* message = text ? nullptr : &result.message();
    std::size_t messageSize = text ? text->size() : 16;
    if (message && message->is_string())
        messageSize += message->get_ref<const std::string&>().size();
    std::string script;
    script.reserve(64 + callbackId->size() + messageSize);
    script += "hybrid.require('hybrid/exec').deliverResult('";
    script += *callbackId;
    script += "',";
    script += std::to_string(static_cast<std::int32_t>(result.status()));
    script += ',';
    if (text) {
        script += *text;
    } else if (const std::size_t start = script.size(); !hs_appendJSONText(script, *message)) {
        // The general writer reports what the quick one declined.
        script.resize(start);
        script += result.argumentsAsJSON();
    }
    script += result.keepCallback() ? ",1)" : ",0)";
    evalJsHelper(std::move(script));
}

void HSCommandDelegateImpl::evalJs(const std::string& js) {
    evalJs(js, true);
}

void HSCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    std::string script = "hybrid.require('hybrid/exec').evalAndFetch(function(){" + js + "})";
    // An immediate evaluation asked for off the main thread cannot happen there; it
    // takes the next main-loop pass like any other.
    if (scheduledOnRunLoop || !platform::MainLoop::isMainThread()) {
        evalJsHelper(std::move(script));
    } else {
        evalJsHelper2(script);
    }
}

void HSCommandDelegateImpl::evalJsHelper(std::string js) {
    if (!delayResponses_.load() && platform::MainLoop::isMainThread()) {
        HSCommandQueue* queue = commandQueue();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(js);
            return;
        }
    }
    platform::MainLoop::post([life = lifeline_, js = std::move(js)] {
        if (HSCommandDelegateImpl* self = life->delegate) self->evalJsHelper2(js);
    });
}

void HSCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    const HSCommandHost* owner = host();
    platform::WebView* view = owner ? owner->webView() : nullptr;
    if (!view) return;
    // The page answers every bridge script with the calls it queued meanwhile.
    view->evaluateScript(js, [life = lifeline_](const std::string& queued) {
        HSCommandDelegateImpl* self = life->delegate;
        HSCommandQueue* queue = self ? self->commandQueue() : nullptr;
        if (!queue) return;
        queue->enqueueCommandBatch(queued);
        queue->runPendingFromMainLoop();
    });
}

void HSCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    HSCommandQueue* queue = commandQueue();
    if (!queue) return;
    delayResponses_.store(true);
    queue->runPendingFromMainLoop();
    delayResponses_.store(false);
}

void HSCommandDelegateImpl::runInBackground(std::function<void()> work) {
    {
        std::lock_guard lock(background_->mutex);
        ++background_->running;
    }
    platform::DispatchQueue::globalAsync([background = background_, work = std::move(work)] {
        struct Done {
            BackgroundWork& state;
            ~Done() {
                std::lock_guard lock(state.mutex);
                --state.running;
                state.finished.notify_all();
            }
        } done{*background};
        work();
    });
}

std::string HSCommandDelegateImpl::userAgent() const {
    const HSCommandHost* owner = host();
    return owner ? owner->userAgent() : "";
}

bool HSCommandDelegateImpl::URLIsWhitelisted(const std::string& url) const {
    const HSCommandHost* owner = host();
    const HSWhitelist* whitelist = owner ? owner->whitelist() : nullptr;
    if (!whitelist || !whitelist->schemeIsAllowed(platform::URL::peekScheme(url).value_or("")))
        return true;
    return whitelist->URLIsAllowed(url, false);
}

const platform::Json& HSCommandDelegateImpl::settings() const {
    static const platform::Json empty = platform::Json::object();
    const HSCommandHost* owner = host();
    return owner ? owner->settings() : empty;
}
