/*
 * Checks how HSWhitelist turns a list of access origins into rules for URLs, schemes and WebSocket
 * patterns. Each table entry builds one whitelist and states, URL by URL, whether URLIsAllowed
 * accepts it with logging turned off. Further tests cover the scheme set the origins name, the
 * regular expressions offered for WebSocket handshakes, when refusals and odd origins are logged,
 * and matching of multi-megabyte URLs. Every test holds a CaptureLog so that output can be
 * inspected and stays out of the run's log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "bridge/HSWhitelist.h"
#include "support/CaptureLog.h"

using testing_support::CaptureLog;

namespace {

using Origins = std::vector<std::string>;

// What the host builds from config.xml: the parser's built-in origins first.
Origins withBuiltIns(Origins origins) {
    // The three built-in origins always come first, so every list here allows file, content and
    // data URLs.
    Origins all = {"file:///*", "content:///*", "data:///*"};
    all.insert(all.end(), origins.begin(), origins.end());
    return all;
}

// One URL and whether the whitelist built from its list must allow it.
struct AllowCase {
    const char* url;
    bool allowed;
};

// A named origin list and the verdicts expected from the whitelist built from it.
struct ListCase {
    const char* name;
    Origins origins;
    std::vector<AllowCase> urls;
};

const ListCase kLists[] = {
    {"built-ins only",
     withBuiltIns({}),
     {{"file:///app/www/index.html", true},
      {"content://media/1", true},
      {"data:text/html,hi", true},
      {"http://example.com/", false},
      {"https://example.com/", false},
      {"ftp://example.com/f", false}}},
    {"*.domain without a scheme",
     withBuiltIns({"*.example.com"}),
     {{"http://example.com/", true},
      {"https://example.com", true},
      {"http://www.example.com/a/b?c#d", true},
      {"https://A.B.Example.COM/x", true},
      {"http://badexample.com/", false},
      {"http://example.com.evil.org/", false},
      {"http://good.example.com@evil.org/", false},
      {"http://evil.org/?www.example.com", false},
      {"ftp://www.example.com/", false},
      {"http://www_x.example.com/", false}}},
    {"scheme, host, port and /name/* path",
     withBuiltIns({"http://api.example.com:8080/docs/*"}),
     {{"http://api.example.com:8080/docs", true},
      {"http://api.example.com:8080/docs/", true},
      {"http://API.example.com:8080/docs/a/b.html?q=1", true},
      {"http://api.example.com/docs/a", false},
      {"http://api.example.com:8081/docs/a", false},
      {"http://api.example.com:8080/Docs/a", false},
      {"http://api.example.com:8080/docsx", false},
      {"https://api.example.com:8080/docs/a", false}}},
    {"exact path, escaped in the URL",
     withBuiltIns({"https://example.com/a b.html", "https://example.com/"}),
     {{"https://example.com/a%20b.html", true},
      {"https://example.com/a%20b.htm", false},
      {"https://example.com/", true},
      {"https://example.com", true},
      {"https://example.com/other", false}}},
    {"any port",
     withBuiltIns({"http://127.0.0.1:*", "https://api.example.com:*/v1/*"}),
     {{"http://127.0.0.1/", true},
      {"http://127.0.0.1:8080/x", true},
      {"https://127.0.0.1:8080/x", false},
      {"https://api.example.com:4443/v1/users", true},
      {"https://api.example.com/v1", true},
      {"https://api.example.com:4443/v2/users", false}}},
    {"paths judged with escapes decoded and dot segments resolved",
     withBuiltIns({"http://allowed.example/ok/*"}),
     {{"http://allowed.example/ok/a/../b", true},
      {"http://allowed.example/ok%2fsub", true},
      {"http://allowed.example/ok/./", true},
      {"http://allowed.example/ok%2f..%2fevil", false},
      {"http://allowed.example/ok/%2E%2E/evil", false},
      {"http://allowed.example/ok%5c..%5cevil", false},
      {"http://allowed.example/ok/a/..%2F..%2Fevil", false},
      {"http://allowed.example/ok/..", false}}},
    {"wildcard inside a path",
     withBuiltIns({"https://cdn.example.com/v*/lib.js"}),
     {{"https://cdn.example.com/v1/lib.js", true},
      {"https://cdn.example.com/v2/x/lib.js", true},
      {"https://cdn.example.com/lib.js", false},
      {"https://cdn.example.com/v1/lib.jsx", false}}},
    {"any scheme for one host",
     withBuiltIns({"*://example.com"}),
     {{"http://example.com/x", true},
      {"https://example.com:4443/x", true},
      {"ws://example.com/", true},
      {"http://other.com/", false}}},
    {"other schemes only when named",
     withBuiltIns({"tel://*", "mailto://*"}),
     {{"tel:+123", true}, {"mailto:a@b.c", true}, {"http://example.com/", false}}},
    {"unlimited after *, later origins ignored",
     withBuiltIns({"*", "http://only.com"}),
     {{"http://anything.org/", true}, {"gopher://x/", true}, {"not a url", true}}},
    {"odd URLs are refused",
     withBuiltIns({"*.example.com"}),
     {{"http://exa mple.com/", false},
      {"http://www.example.com\\@evil.org/", false},
      {"http://www.example.com:99999/", false},
      {"http://www.example.com/%zz", false},
      {"http:/www.example.com/", false},
      {"HTTP://WWW.EXAMPLE.COM/", true},
      {"http://www.example.com/%00%FF", true}}},
    {"origins that do not parse add nothing",
     withBuiltIns({"", ":junk", "http://a.com:port", "a*b.com", "1x://a.com", "*.", "http://*x.com",
                   "http://a.com:**", "http://a.com:8*"}),
     {{"http://a.com/", false}, {"http://anything.org/", false}}},
};

TEST(HSWhitelist, AllowsExactlyWhatTheOriginsName) {
    // Catches the warnings raised by the unreadable origins in the table.
    CaptureLog log;
    for (const auto& list : kLists) {
        SCOPED_TRACE(list.name);
        const HSWhitelist whitelist(list.origins);
        for (const auto& c : list.urls) {
            // false turns off logging of refusals; RefusalsAreLoggedOnlyWhenAsked checks this.
            EXPECT_EQ(whitelist.URLIsAllowed(c.url, false), c.allowed) << c.url;
        }
    }
}

TEST(HSWhitelist, SchemesCoveredFollowTheOrigins) {
    CaptureLog log;
    const HSWhitelist builtIns(withBuiltIns({"*.example.com"}));
    ASSERT_TRUE(builtIns.permittedSchemes());
    // "*.example.com" names no scheme, so the set holds only the built-ins.
    EXPECT_EQ(*builtIns.permittedSchemes(), (std::set<std::string>{"file", "content", "data"}));
    // schemeIsAllowed still accepts http, https, ftp and ftps, even though ftp URLs are refused by
    // host rules in the table.
    for (const char* s : {"http", "https", "ftp", "ftps", "file", "data"})
        EXPECT_TRUE(builtIns.schemeIsAllowed(s)) << s;
    // Scheme names are compared case-sensitively: "FILE" is refused.
    for (const char* s : {"tel", "mailto", "hsbridge", "FILE"})
        EXPECT_FALSE(builtIns.schemeIsAllowed(s)) << s;

    // The scheme "Tel" is stored lowercased.
    const HSWhitelist named(withBuiltIns({"Tel://*"}));
    EXPECT_TRUE(named.schemeIsAllowed("tel"));
    EXPECT_TRUE(named.URLIsAllowed("tel:555", false));

    const HSWhitelist anyScheme(withBuiltIns({"*://example.com"}));
    // With any scheme possible there is no finite set, yet a tel URL is still refused because it
    // carries no example.com host.
    EXPECT_FALSE(anyScheme.permittedSchemes());
    EXPECT_TRUE(anyScheme.schemeIsAllowed("tel"));
    EXPECT_FALSE(anyScheme.URLIsAllowed("tel:555", false));

    const HSWhitelist unlimited(withBuiltIns({"*"}));
    // "*" removes the rule list entirely and any scheme passes.
    EXPECT_FALSE(unlimited.whitelist());
    EXPECT_TRUE(unlimited.schemeIsAllowed("whatever"));
}

TEST(HSWhitelist, WebSocketsAreJudgedAsTheirHandshakesAndGetMatchingRules) {
    CaptureLog log;
    const HSWhitelist whitelist(
        withBuiltIns({"http://allowed.example", "https://*.secure.example:*/v1/*",
                      "*://any.example:9000", "tel://*"}));
    const auto patterns = whitelist.webSocketURLPatterns();
    ASSERT_TRUE(patterns);
    // The tel origin yields no pattern. The http origin maps to ws and the https one to wss. An
    // origin with no port still admits ws on port 8080.
    EXPECT_EQ(patterns->size(), 3u);  // the http, https and any-scheme origins
    const AllowCase cases[] = {
        {"ws://allowed.example/", true},
        {"ws://allowed.example:8080/chat?room=1", true},
        {"wss://allowed.example/", false},
        {"ws://evil.example/", false},
        {"ws://allowed.example@evil.example/", false},
        {"wss://a.secure.example:4443/v1/feed", true},
        {"wss://secure.example/v1", true},
        {"wss://a.secure.example/v2/feed", false},
        {"ws://a.secure.example/v1/feed", false},
        {"ws://any.example:9000/", true},
        {"wss://any.example:9000/x", true},
        {"ws://any.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whitelist.URLIsAllowed(c.url, false), c.allowed) << c.url;
        // Each pattern, used as a regular expression, must agree with URLIsAllowed on every case.
        const bool ruled = std::any_of(
            patterns->begin(), patterns->end(),
            [&](const std::string& p) { return std::regex_search(c.url, std::regex(p)); });
        EXPECT_EQ(ruled, c.allowed) << c.url;
    }
    EXPECT_FALSE(HSWhitelist(withBuiltIns({"*"})).webSocketURLPatterns());
}

TEST(HSWhitelist, RefusalsAreLoggedOnlyWhenAsked) {
    CaptureLog log;
    const HSWhitelist whitelist(withBuiltIns({"*.example.com"}));
    EXPECT_FALSE(whitelist.URLIsAllowed("http://evil.org/x?a=%41", false));
    EXPECT_TRUE(log.lines().empty());
    // With the second argument at its default, a refusal is logged once, its escapes left as
    // written.
    EXPECT_FALSE(whitelist.URLIsAllowed("http://evil.org/x?a=%41"));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ERROR whitelist rejection: url='http://evil.org/x?a=%41'"});
    EXPECT_EQ(whitelist.errorStringForURL("tel:1"), "ERROR whitelist rejection: url='tel:1'");
    log.clear();
    // An allowed URL logs nothing.
    EXPECT_TRUE(whitelist.URLIsAllowed("http://www.example.com/"));
    EXPECT_TRUE(log.lines().empty());
}

TEST(HSWhitelist, LogsUnlimitedAccessAndUnreadableOrigins) {
    CaptureLog log;
    // No built-ins here; the log shows what the constructor itself reports.
    HSWhitelist whitelist({"http://*x.com", "*"});
    EXPECT_TRUE(log.contains("Ignoring unreadable access origin 'http://*x.com'"));
    EXPECT_TRUE(log.contains("Unlimited access to network resources"));
    whitelist.addWhiteListEntry("*");
    // Adding "*" when access is already unlimited does not repeat the message.
    EXPECT_EQ(log.count("Unlimited access to network resources"), 1u);
}

TEST(HSWhitelist, LongURLsDoNotExhaustTheStack) {
    CaptureLog log;
    const HSWhitelist whitelist(
        withBuiltIns({"https://example.com/docs/*", "https://example.com/a*b*c"}));
    // 4 << 20 is 4,194,304 characters; all three judgments must finish, whether allowing or
    // refusing.
    const std::string tail(4 << 20, 'a');
    EXPECT_TRUE(whitelist.URLIsAllowed("https://example.com/docs/" + tail, false));
    // With no "b" in the tail, "a*b*c" cannot match.
    EXPECT_FALSE(whitelist.URLIsAllowed("https://example.com/a" + tail, false));
    EXPECT_FALSE(whitelist.URLIsAllowed("https://evil.org/" + tail, false));
}

}  // namespace
