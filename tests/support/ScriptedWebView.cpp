/*
 * Implements the scripted view's hooks by storing each load, HTML string, setting and message
 * handler in members a test reads back, and by answering each evaluated script from the responder.
 * Completions are posted to the main loop unless synchronous mode is on, so a test must run the
 * loop before they fire.
 */
#include "support/ScriptedWebView.h"

#include "platform/MainLoop.h"

namespace testing_support {

ScriptedWebView::ScriptedWebView() : responder_([](const std::string&) { return std::string(); }) {}

void ScriptedWebView::loadRequestImpl(const platform::URLRequest& request) {
    loads_.push_back(request);
    url_ = request.url;
}

void ScriptedWebView::loadHTMLStringImpl(const std::string& html, const std::string& baseURL) {
    html_ = html;
    url_ = baseURL;
}

void ScriptedWebView::evaluateScriptImpl(const std::string& script, ScriptCompletion completion) {
    ++evaluations_;
    if (recording_) scripts_.push_back(script);
    // The answer is computed here, even when delivery is deferred, so the responder sees state as
    // of the evaluation and not as of delivery.
    std::string answer = responder_(script);
    if (synchronous_) {
        if (completion) completion(answer);
        return;
    }
    platform::MainLoop::post([completion = std::move(completion), answer = std::move(answer)] {
        if (completion) completion(answer);
    });
}

void ScriptedWebView::applySettingImpl(const std::string& name, const platform::Json& value) {
    settings_[name] = value;
}

void ScriptedWebView::addScriptMessageHandlerImpl(const std::string& name, MessageHandler handler) {
    handlers_[name] = std::move(handler);
}

bool ScriptedWebView::postMessage(const std::string& name, const std::string& body) {
    const auto handler = handlers_.find(name);
    if (handler == handlers_.end()) return false;
    handler->second(body);
    return true;
}

}  // namespace testing_support
