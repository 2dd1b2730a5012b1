/*
 * Decides each navigation from the URL's scheme, the optional whitelist and the host's
 * in-memory-page flag, applying fixed-order rules and falling through to URLisAllowed() for
 * schemes the whitelist allows.
 */
#include "host/HSNavigationPolicy.h"

#include "bridge/HSWhitelist.h"
#include "platform/URL.h"

HSNavigationPolicy::Decision HSNavigationPolicy::decide(const std::string& url,
                                                        bool loadFromString) const {
    // A URL with no readable scheme yields "", and that empty scheme is what reaches the whitelist
    // check.
    const std::string scheme = platform::URL::peekScheme(url).value_or("");
    if (scheme == "file") return Decision::Allow;
    if (loadFromString) return Decision::AllowInMemoryPage;
    if (scheme == "tel" || scheme == "data") return Decision::Allow;
    if (scheme == "about") return Decision::Refuse;
    if (!whitelist_ || whitelist_->schemeIsAllowed(scheme)) {
        return URLisAllowed(url) ? Decision::Allow : Decision::Refuse;
    }
    return Decision::OpenElsewhere;
}

bool HSNavigationPolicy::URLisAllowed(const std::string& url) const {
    return !whitelist_ || whitelist_->URLIsAllowed(url);
}
