/*
 * Checks that HSBridgeNavigation::parse classifies URLs as bridge signals. Any URL with the
 * hsbridge scheme, in any case, is a Scheme signal. A fragment starting %01 is a Fragment with no
 * batch, and %02 carries a percent-escaped batch, which is decoded. A broken escape makes the URL
 * Malformed. Everything else is None, including %01 outside a fragment.
 */
#include "bridge/HSBridgeNavigation.h"

#include <gtest/gtest.h>

using Kind = HSBridgeNavigation::Kind;

TEST(HSBridgeNavigation, RecognisesTheNavigationSignals) {
    struct Case {
        std::string url;
        Kind kind;
        std::string batch;
    } cases[] = {
        {"hsbridge:ready", Kind::Scheme, ""},
        {"HSBRIDGE://x", Kind::Scheme, ""},
        {"file:///app/index.html#%01", Kind::Fragment, ""},
        {"file:///app/"
         "index.html#%02%5B%5B%22E1%22%2C%22Echo%22%2C%22echo%22%2C%5B%22%C3%A9%22%5D%5D%5D",
         Kind::Fragment, "[[\"E1\",\"Echo\",\"echo\",[\"\xC3\xA9\"]]]"},
        {"file:///app/index.html#%01%zz", Kind::Malformed, ""},
        {"file:///app/index.html#top", Kind::None, ""},
        {"https://example.com/%01", Kind::None, ""},
        {"not a url", Kind::None, ""},
    };
    for (const auto& c : cases) {
        auto signal = HSBridgeNavigation::parse(c.url);
        EXPECT_EQ(signal.kind, c.kind) << c.url;
        EXPECT_EQ(signal.batch, c.batch) << c.url;
    }
}
