/*
 * Wires a ScriptedWebView to a bridge session so tests can drive plugin calls end to end. The web
 * view's responder plays the page: each bridge script it evaluates returns everything queued with
 * queueInPage as one JSON array and empties the queue. Results come back only as deliverResult
 * script text, which parseDeliverResult turns into records; deliveredResults, firstResultFor and
 * waitForResult scan the recorded scripts in order, so they see nothing while the view's recording
 * is off. drain alternates background and main-loop work until no batch is pending.
 */
#include "support/bridge/TestHost.h"

#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Text.h"

namespace testing_support {

namespace {

constexpr std::string_view kDeliverPrefix = "hybrid.require('hybrid/exec').deliverResult('";

bool isBridgeScript(const std::string& script) {
    return script.starts_with("hybrid.require('hybrid/exec').");
}

}  // namespace

// Trace: "...deliverResult('Cam1',1,[2,3],0)" leaves rest "Cam1',1,[2,3],0"; the id is "Cam1",
// then rest is "1,[2,3],0", the first comma ends the status 1, the last comma starts the flag "0"
// (false), and the message is what lies between, "[2,3]", so commas inside the message do not
// split it.
std::optional<DeliveredResult> parseDeliverResult(const std::string& script) {
    if (!script.starts_with(kDeliverPrefix) || !script.ends_with(")")) return std::nullopt;
    std::string_view rest(script);
    rest.remove_prefix(kDeliverPrefix.size());
    rest.remove_suffix(1);
    const auto idEnd = rest.find("',");
    if (idEnd == std::string_view::npos) return std::nullopt;
    DeliveredResult result;
    result.callbackId = std::string(rest.substr(0, idEnd));
    rest.remove_prefix(idEnd + 2);
    const auto statusEnd = rest.find(',');
    const auto flagStart = rest.rfind(',');
    // A single comma leaves no room for a message, so the script is rejected; a non-numeric status
    // still reaches std::stoi, which throws.
    if (statusEnd == std::string_view::npos || flagStart <= statusEnd) return std::nullopt;
    result.status = std::stoi(std::string(rest.substr(0, statusEnd)));
    result.keepCallback = rest.substr(flagStart + 1) == "1";
    const std::string message(rest.substr(statusEnd + 1, flagStart - statusEnd - 1));
    // Parsing without exceptions yields a discarded value on invalid JSON, which turns into
    // nullopt below.
    result.message = platform::Json::parse(message, nullptr, false);
    if (result.message.is_discarded()) return std::nullopt;
    return result;
}

TestHost::TestHost() : webView_(std::make_unique<ScriptedWebView>()) {
    // The bridge is built in the body, once webView_ exists, because it is given this host.
    bridge_ = std::make_unique<HSBridge>(*this);
    webView_->setResponder([this](const std::string& script) {
        // Each queued text must be a JSON array; its entries are flattened into one batch, so
        // "[[a]]" and "[[b],[c]]" become "[[a],[b],[c]]", and an invalid text makes the parse
        // throw.
        if (!isBridgeScript(script) || pageQueue_.empty()) return std::string();
        // Hand over everything the page queued as one batch, as its library does.
        platform::Json batch = platform::Json::array();
        for (const auto& text : pageQueue_) {
            for (auto& entry : platform::Json::parse(text)) batch.push_back(std::move(entry));
        }
        pageQueue_.clear();
        return batch.dump();
    });
}

TestHost::~TestHost() {
    // Destroying the bridge first keeps settings_, pageQueue_ and the other members declared after
    // bridge_ alive while it goes; default destruction would remove them before it.
    bridge_.reset();
}

void TestHost::mapService(const std::string& service, const std::string& className) {
    bridge_->mapService(service, className);
}

HSPlugin* TestHost::registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className) {
    return bridge_->registerPlugin(std::move(plugin), className);
}

HSPlugin* TestHost::registerPlugin(std::unique_ptr<HSPlugin> plugin, const std::string& className,
                                   const std::string& service) {
    // The service is mapped before the plugin is registered under the class name.
    mapService(service, className);
    return registerPlugin(std::move(plugin), className);
}

std::string TestHost::userAgent() const {
    // The host's own address is appended, so two live TestHost objects report different user
    // agents.
    return platform::format("%@ (%lld)", webView_->userAgent(),
                            static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
}

void TestHost::setSetting(const std::string& key, const platform::Json& value) {
    // Lower-casing makes "Foo" and "foo" write the same entry.
    settings_[platform::asciiLowercase(key)] = value;
}

void TestHost::queueInPage(const std::string& batch) {
    pageQueue_.push_back(batch);
}

void TestHost::runBatch(const std::string& batch) {
    // The batch goes straight to the bridge, bypassing pageQueue_ and the responder.
    bridge_->handleScriptMessage(batch);
}

void TestHost::drain(double timeoutSeconds) {
    // Background work may post to the main loop and main-loop work may start background
    // work, so alternate until a batch-free state survives a full round.
    const double end = platform::Clock::monotonic() + timeoutSeconds;
    // Each round waits twice for each side, since work posted in the last step of the first pass
    // is caught by the second; the timeout is checked only after a full round, so drain can run
    // past it.
    for (;;) {
        platform::DispatchQueue::waitForGlobalIdle();
        platform::MainLoop::runUntilIdle();
        platform::DispatchQueue::waitForGlobalIdle();
        platform::MainLoop::runUntilIdle();
        if (queue().pendingBatchCount() == 0 || platform::Clock::monotonic() > end) return;
        platform::MainLoop::runFor(0.001);
    }
}

std::vector<DeliveredResult> TestHost::deliveredResults() const {
    std::vector<DeliveredResult> out;
    for (const auto& script : webView_->scripts()) {
        // Scripts other than deliverResult calls are skipped.
        if (auto r = parseDeliverResult(script)) out.push_back(std::move(*r));
    }
    return out;
}

std::optional<DeliveredResult> TestHost::firstResultFor(const std::string& callbackId) const {
    for (const auto& script : webView_->scripts()) {
        auto result = parseDeliverResult(script);
        // Only the first match is returned; later results for a kept callback are ignored here.
        if (result && result->callbackId == callbackId) return result;
    }
    return std::nullopt;
}

std::optional<DeliveredResult> TestHost::waitForResult(const std::string& callbackId,
                                                       double timeoutSeconds) {
    platform::MainLoop::runUntil([&] { return firstResultFor(callbackId).has_value(); },
                                 timeoutSeconds);
    // The scan is repeated because runUntil returns on either success or timeout.
    return firstResultFor(callbackId);
}

}  // namespace testing_support
