/*
 * Classifies a navigation URL as a bridge signal: any "hsbridge:" scheme, or a fragment starting
 * "%01" or "%02" whose remainder percent-decodes to the batch.
 */
#include "bridge/HSBridgeNavigation.h"

#include "platform/URL.h"

HSBridgeNavigation::Signal HSBridgeNavigation::parse(const std::string& url) {
    const auto scheme = platform::URL::peekScheme(url);
    if (scheme && *scheme == "hsbridge") return {Kind::Scheme, {}};
    const auto hash = url.find('#');
    if (hash == std::string::npos) return {};
    const std::string_view fragment = std::string_view(url).substr(hash + 1);
    if (fragment.rfind("%01", 0) != 0 && fragment.rfind("%02", 0) != 0) return {};
    // Each marker is three characters, so substr(3) drops it: "#%01%5B%5D" yields the batch "[]".
    auto batch = platform::URL::percentUnescape(fragment.substr(3));
    if (!batch) return {Kind::Malformed, {}};
    return {Kind::Fragment, std::move(*batch)};
}
