#include "host/HSNavigationPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/HSWhitelist.h"
#include "support/CaptureLog.h"

namespace {

using Decision = HSNavigationPolicy::Decision;
using testing_support::CaptureLog;

const char* nameOf(Decision decision) {
    switch (decision) {
        case Decision::Allow:
            return "Allow";
        case Decision::AllowInMemoryPage:
            return "AllowInMemoryPage";
        case Decision::Refuse:
            return "Refuse";
        case Decision::OpenElsewhere:
            return "OpenElsewhere";
    }
    return "?";
}

struct Case {
    const char* url;
    bool loadFromString;
    Decision expected;
};

// The whitelist config.xml gives with one origin of its own.
HSWhitelist exampleWhitelist() {
    return HSWhitelist({"file:///*", "content:///*", "data:///*", "https://example.com"});
}

TEST(HSNavigationPolicy, DecidesByTheFirstMatchingRule) {
    const Case cases[] = {
        // Files load, and the in-memory page's flag stays for the navigation that is its.
        {"file:///app/www/index.html", false, Decision::Allow},
        {"file:///app/www/index.html", true, Decision::Allow},
        // The in-memory page comes before every rule below, the whitelist's included.
        {"about:blank", true, Decision::AllowInMemoryPage},
        {"http://evil.example.net/", true, Decision::AllowInMemoryPage},
        {"about:blank", false, Decision::Refuse},
        {"about:srcdoc", false, Decision::Refuse},
        {"tel:+441234", false, Decision::Allow},
        {"data:text/html,hi", false, Decision::Allow},
        // Schemes the whitelist speaks for: its answer.
        {"https://example.com/page", false, Decision::Allow},
        {"HTTPS://example.com/%7Euser/", false, Decision::Allow},
        {"https://EXAMPLE.com:8443/page", false, Decision::Allow},
        {"https://example.com@evil.example.net/", false, Decision::Refuse},
        {"https://exa mple.com/", false, Decision::Refuse},
        {"http://evil.example.net/", false, Decision::Refuse},
        {"wss://evil.example.net/", false, Decision::Refuse},
        // Everything else is another application's.
        {"mailto:someone@example.com", false, Decision::OpenElsewhere},
        {"nosuchscheme://somewhere", false, Decision::OpenElsewhere},
        // The bridge's signals are the host's to take before it asks the policy.
        {"hsbridge://ready", false, Decision::OpenElsewhere},
    };
    CaptureLog log;
    const HSWhitelist whitelist = exampleWhitelist();
    const HSNavigationPolicy policy(&whitelist);
    for (const auto& c : cases) {
        EXPECT_STREQ(nameOf(policy.decide(c.url, c.loadFromString)), nameOf(c.expected))
            << c.url << (c.loadFromString ? " (in-memory page due)" : "");
    }
    EXPECT_TRUE(log.contains("ERROR whitelist rejection: url='http://evil.example.net/'"));
}

// Without a whitelist nothing is refused for its origin, and no scheme goes elsewhere.
TEST(HSNavigationPolicy, WithoutAWhitelistEveryOtherURLLoads) {
    const Case cases[] = {
        {"http://evil.example.net/", false, Decision::Allow},
        {"mailto:someone@example.com", false, Decision::Allow},
        {"about:blank", false, Decision::Refuse},
        {"about:blank", true, Decision::AllowInMemoryPage},
    };
    const HSNavigationPolicy policy(nullptr);
    for (const auto& c : cases) {
        EXPECT_STREQ(nameOf(policy.decide(c.url, c.loadFromString)), nameOf(c.expected)) << c.url;
    }
}

}  // namespace
