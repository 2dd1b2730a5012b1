#include "platform/URL.h"

#include <gtest/gtest.h>

using platform::URL;

namespace {

struct PartsCase {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(URL, SplitsIntoParts) {
    const PartsCase cases[] = {
        {"HTTP://Example.COM:8080/a%20b/c?x=1#frag", "http", "Example.COM", 8080, "/a b/c", "x=1",
         "frag"},
        {"http://a.com", "http", "a.com", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://a.com:80/", "http", "a.com", 80, "/", std::nullopt, std::nullopt},
        {"http://[::1]:81/p", "http", "::1", 81, "/p", std::nullopt, std::nullopt},
        {"file:///tmp/x", "file", "", std::nullopt, "/tmp/x", std::nullopt, std::nullopt},
        {"tel:+123", "tel", std::nullopt, std::nullopt, "+123", std::nullopt, std::nullopt},
        {"data:text/plain,hi", "data", std::nullopt, std::nullopt, "text/plain,hi", std::nullopt,
         std::nullopt},
        {"http://evil.com%2Egood.com/", "http", "evil.com.good.com", std::nullopt, "/",
         std::nullopt, std::nullopt},
        {"http://a.com/!hs_exec", "http", "a.com", std::nullopt, "/!hs_exec", std::nullopt,
         std::nullopt},
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", "assets-library", "asset", std::nullopt,
         "/asset.JPG", "id=1&ext=JPG", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, KeepsReservedEscapesAndDecodesRawBytesInThePath) {
    const auto url = URL::parse("http://a.com/%00x/%FF?q=%26%41");
    ASSERT_TRUE(url);
    // Escaped unreserved characters come out plain: the same URL.
    EXPECT_EQ(url->string(), "http://a.com/%00x/%FF?q=%26A");
    EXPECT_EQ(url->encodedPath(), "/%00x/%FF");
    EXPECT_EQ(url->path(), std::string("/\0x/\xFF", 5));
    EXPECT_EQ(url->query(), "q=%26A");
}

TEST(URL, UserinfoNeverStandsInForTheHost) {
    const auto url = URL::parse("http://good.com:p%40ss@evil.com/x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "evil.com");
    EXPECT_EQ(url->userinfo(), "good.com:p%40ss");
    EXPECT_EQ(url->user(), "good.com");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(URL::parse("http://evil.com/")->user(), std::nullopt);
}

TEST(URL, RefusesTextTheWebViewWouldReadDifferently) {
    for (const char* text : {"", "foo", "/relative/path", "http://exa mple.com/", "http://a.com/\n",
                             "http://evil.com\\@good.com/", "http://a.com:99999/",
                             "http://a.com/%zz", "http://a.com/%4", "1http://a.com/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
    // A backslash in the query is just data.
    EXPECT_TRUE(URL::parse("http://a.com/p?x=\\y"));
}

// The host is decoded, so its escapes must not decode to text that would read back as
// another URL: "http://a%3A80/" would otherwise name host "a:80" but print as port 80.
TEST(URL, RefusesHostsWhoseEscapesDecodeToDelimiters) {
    for (const char* text : {"http://a%3A80/", "http://a%2Fb/x", "http://a%3Fb/", "http://a%23b/",
                             "http://a%40b/", "http://a%20b/", "file://%20/", "http://%25/",
                             "http://%3A%3A1/", "http://[fe80::1%25eth0]/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
    EXPECT_FALSE(URL::parse("http://a.com/")->resolve("//a%3A80/"));
    for (const char* text : {"http://evil.com%2Egood.com/", "http://[::1]:81/p",
                             "http://[::ffff:1.2.3.4]/", "http://%C3%A9.com/", "file:///x"}) {
        SCOPED_TRACE(text);
        const auto url = URL::parse(text);
        ASSERT_TRUE(url);
        const auto again = URL::parse(url->string());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->host(), url->host());
        EXPECT_EQ(again->string(), url->string());
    }
}

// Dot segments can leave "//" at the start of a path without a host; such a URL could not
// be written out (this used to crash), and its text would read back with a host.
TEST(URL, RefusesAPathThatWouldReadBackAsAHost) {
    EXPECT_FALSE(URL::parse("http:/..//example.com/x"));
    EXPECT_FALSE(URL::parse("tel:/..//x"));
    EXPECT_FALSE(URL::parse("tel:x")->resolve("/..//y"));
    const auto emptyHost = URL::parse("file:////x");
    ASSERT_TRUE(emptyHost);
    EXPECT_EQ(emptyHost->string(), "file:////x");
}

TEST(URL, ResolvesRelativeReferences) {
    const auto base = URL::parse("file:///app/www/index.html");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->resolve("?page=2#top")->string(), "file:///app/www/index.html?page=2#top");
    EXPECT_EQ(base->resolve("../img/a.png")->string(), "file:///app/img/a.png");
    EXPECT_EQ(base->resolve("https://b.org/x")->string(), "https://b.org/x");
    EXPECT_FALSE(base->resolve("a b"));
}

TEST(URL, PercentEscapesRoundTrip) {
    EXPECT_EQ(URL::percentEscape("a b/é?&=%~"), "a%20b%2F%C3%A9%3F%26%3D%25~");
    EXPECT_EQ(URL::percentEscape("/a b/c", URL::kPathAllowed), "/a%20b/c");
    const std::string raw("\0\xff/x y", 6);
    EXPECT_EQ(URL::percentUnescape(URL::percentEscape(raw)), raw);
    EXPECT_EQ(URL::percentUnescape("%e9%C3%A9"), "\xe9\xc3\xa9");
    for (const char* bad : {"%", "%4", "%zz", "a%g0"})
        EXPECT_FALSE(URL::percentUnescape(bad)) << bad;
}

TEST(URL, PeeksAtTheSchemeAlone) {
    EXPECT_EQ(URL::peekScheme("HTTP://x y"), "http");
    EXPECT_EQ(URL::peekScheme("hs-default-scheme+x.1:rest"), "hs-default-scheme+x.1");
    for (const char* none : {"", ":x", "1a:x", "a b:x", "noscheme"})
        EXPECT_FALSE(URL::peekScheme(none)) << none;
}

}  // namespace
