#include "bridge/HSBridgeNavigation.h"

#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandQueue.h"
#include "platform/Log.h"
#include "platform/URL.h"

HSBridgeNavigation::Signal HSBridgeNavigation::parse(const std::string& url) {
    const auto scheme = platform::URL::peekScheme(url);
    if (scheme && *scheme == "hsbridge") return {Kind::Scheme, {}};
    const auto hash = url.find('#');
    if (hash == std::string::npos) return {};
    const std::string_view fragment = std::string_view(url).substr(hash + 1);
    if (fragment.rfind("%01", 0) != 0 && fragment.rfind("%02", 0) != 0) return {};
    auto batch = platform::URL::percentUnescape(fragment.substr(3));
    if (!batch) return {Kind::Malformed, {}};
    return {Kind::Fragment, std::move(*batch)};
}

bool HSBridgeNavigation::handle(const std::string& url, HSCommandQueue& queue,
                                HSCommandDelegateImpl& delegate) {
    Signal signal = parse(url);
    switch (signal.kind) {
        case Kind::None:
            return false;
        case Kind::Scheme:
            queue.fetchCommandsFromJs();
            queue.executePending();
            return true;
        case Kind::Malformed:
            platform::log("ERROR: malformed bridge fragment; calls dropped.");
            return true;
        case Kind::Fragment:
            if (signal.batch.empty()) {
                queue.fetchCommandsFromJs();
            } else {
                queue.enqueueCommandBatch(signal.batch);
            }
            delegate.flushCommandQueueWithDelayedJs();
            return true;
    }
    return false;
}
