/*
 * Exercises HSURLProtocol, the filter that decides which web requests of registered hosts it
 * claims and how it answers them. A request is tied to a host by the decimal identity number in a
 * "vc" header or in a User-Agent ending "Shell (<id>)". canInitWithRequest claims photo-library
 * URLs, whitelist refusals and "!hs_exec" bridge requests, and startLoading answers them. Bridge
 * commands are posted to the host and run only when the test drains it. Every test first pins the
 * process-wide whitelist through registerFirstHostOnce, then registers its own host in SetUp and
 * unregisters it in TearDown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/HSPlugin.h"
#include "bridge/HSURLProtocol.h"
#include "bridge/HSWhitelist.h"
#include "platform/Format.h"
#include "platform/PhotoLibrary.h"
#include "support/CaptureLog.h"
#include "support/bridge/TestHost.h"

using testing_support::CaptureLog;
using testing_support::TestHost;

namespace {

// Records the arguments of every "record" call that reaches it.
class RecorderPlugin : public HSPlugin {
  public:
    // The calls vector must outlive the plugin; the fixture guarantees this by declaring calls_
    // before host_.
    RecorderPlugin(platform::WebView* webView, std::vector<platform::Json>* calls)
        : HSPlugin(webView) {
        // Each invocation appends its argument array, so tests compare calls_ against the exact
        // arguments in call order.
        registerAction("record",
                       [calls](const HSInvokedUrlCommand& c) { calls->push_back(c.arguments()); });
    }
};

const HSWhitelist& firstHostWhitelist() {
    // Built once and never destroyed, so the filter can keep pointing at it after the first host
    // is gone.
    static const HSWhitelist whitelist({"file:///*", "content:///*", "data:///*", "*.example.com"});
    return whitelist;
}

// The filter keeps the whitelist of the first host ever registered in the process, so
// every test starts by making sure that host was this one.
void registerFirstHostOnce() {
    // The lambda runs once per process, however many tests call this; later calls only read the
    // stored flag.
    static const bool done = [] {
        // Swallows the log lines of this one-time registration so they do not reach any test's
        // log.
        CaptureLog quiet;
        TestHost first;
        first.setWhitelist(&firstHostWhitelist());
        HSURLProtocol::registerViewController(&first);
        HSURLProtocol::unregisterViewController(&first);
        return true;
    }();
    (void)done;
}

// Gives the identity as the decimal text that the "vc" header and User-Agent carry.
std::string identity(const TestHost& host) {
    return std::to_string(HSURLProtocol::identityNumberOf(host));
}

// host_ is never given a whitelist of its own, so the refusals seen here follow the rules of
// firstHostWhitelist.
class HSURLProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerFirstHostOnce();
        host_.registerPlugin(std::make_unique<RecorderPlugin>(host_.webView(), &calls_),
                             "RecorderPlugin", "Recorder");
        HSURLProtocol::registerViewController(&host_);
    }
    void TearDown() override { HSURLProtocol::unregisterViewController(&host_); }

    platform::URLRequest request(const std::string& url,
                                 std::map<std::string, std::string> headers = {}) {
        platform::URLRequest r;
        r.url = url;
        r.headers = std::move(headers);
        return r;
    }
    // Any "vc" passed in is overwritten with host_'s identity.
    platform::URLRequest fromHost(const std::string& url,
                                  std::map<std::string, std::string> headers = {}) {
        headers["vc"] = identity(host_);
        return request(url, std::move(headers));
    }
    // The answer must arrive before startLoading returns; if not, the failure is reported and a
    // default response is returned so the test can go on.
    platform::URLResponse load(const platform::URLRequest& r) {
        std::optional<platform::URLResponse> answer;
        filter_.startLoading(r, [&](const platform::URLResponse& response) { answer = response; });
        EXPECT_TRUE(answer) << "no answer for " << r.url;
        return answer.value_or(platform::URLResponse{});
    }

    // Declared first, so it is built before and destroyed after host_ and filter_, catching
    // whatever they log.
    CaptureLog log_;
    // Declared before host_, so the plugin's pointer into it stays valid until host_ is destroyed.
    std::vector<platform::Json> calls_;
    TestHost host_;
    HSURLProtocol filter_;
};

TEST_F(HSURLProtocolTest, TakesPhotoLibraryURLsAndWhitelistRefusalsOfItsHosts) {
    const std::string id = identity(host_);
    struct Case {
        const char* url;
        std::map<std::string, std::string> headers;
        bool taken;
    };
    // True means the filter claims the request. Claimed: photo-library URLs with no host, and URLs
    // the first whitelist refuses, odd ones included, when sent with a valid identity. Header
    // names match in any case, and the "x" after the number still counts. Left alone: allowed
    // URLs, schemes outside the whitelist (tel, hsbridge), and requests whose identity is missing,
    // empty, prefixed, not in parentheses or followed by another group.
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", {}, true},
        {"http://evil.org/", {{"vc", id}}, true},
        {"ftp://evil.org/f", {{"VC", id}}, true},
        {"http://evil.org/", {{"User-Agent", "Mozilla/5.0 (X11; Linux) Shell (" + id + ")"}}, true},
        {"http://evil.org/", {{"user-agent", "Shell (" + id + "x)"}}, true},
        {"http://www.example.com/a", {{"vc", id}}, false},
        {"https://user:pw@WWW.Example.com:8443/a", {{"vc", id}}, false},
        {"http://www.example.com.evil.org/", {{"vc", id}}, true},
        {"http://www.example.com@evil.org/", {{"vc", id}}, true},
        {"http://www.example.com\\@evil.org/", {{"vc", id}}, true},
        {"http://exa mple.com/", {{"vc", id}}, true},
        {"http://www.example.com:99999/", {{"vc", id}}, true},
        {"file:///app/www/index.html", {{"vc", id}}, false},
        {"data:text/html,hi", {{"vc", id}}, false},
        {"tel:+123", {{"vc", id}}, false},
        {"hsbridge://ready", {{"vc", id}}, false},
        {"http://evil.org/", {}, false},
        {"http://evil.org/", {{"vc", "1" + id}}, false},
        {"http://evil.org/", {{"vc", "-" + id}}, false},
        {"http://evil.org/", {{"vc", ""}}, false},
        {"http://evil.org/", {{"User-Agent", "Shell " + id}}, false},
        {"http://evil.org/", {{"User-Agent", "Shell (" + id + ") (other)"}}, false},
    };
    for (const auto& c : cases) {
        // Tags each failure with its URL, since the table shares one assertion.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(filter_.canInitWithRequest(request(c.url, c.headers)), c.taken);
    }
}

TEST_F(HSURLProtocolTest, RegistersItselfWithTheLoadingSystem) {
    // The registry hands a refused request to this filter but finds no protocol for an allowed
    // one.
    EXPECT_TRUE(platform::URLProtocolRegistry::protocolForRequest(fromHost("http://evil.org/")));
    EXPECT_FALSE(
        platform::URLProtocolRegistry::protocolForRequest(fromHost("http://www.example.com/")));
}

TEST_F(HSURLProtocolTest, AnswersARefusalWith401AndTheRejectionText) {
    const auto refused = fromHost("http://evil.org/x?q=\xC3\xA9");
    // The rejection is already logged by canInitWithRequest, before any loading.
    ASSERT_TRUE(filter_.canInitWithRequest(refused));
    EXPECT_TRUE(log_.contains("ERROR whitelist rejection: url='http://evil.org/x?q=\xC3\xA9'"));
    const auto response = load(refused);
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_EQ(response.mimeType, "text/plain");
    EXPECT_EQ(response.headers,
              (std::map<std::string, std::string>{{"Content-Type", "text/plain"}}));
    // The log keeps the raw bytes, while the body percent-escapes them.
    EXPECT_EQ(response.body, "ERROR whitelist rejection: url='http://evil.org/x?q=%C3%A9'");
}

TEST_F(HSURLProtocolTest, PhotoLibraryAssetsAreServedFromTheLibrary) {
    // The process id keeps concurrent runs in separate folders.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("hs-urlprotocol-photos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cat.png", std::ios::binary) << "PNGDATA";
    platform::PhotoLibrary::setLibraryPath(folder);
    const std::string id = platform::PhotoLibrary::idForRelativePath("cat.png");

    const auto found = load(request("assets-library://asset/asset.PNG?id=" + id + "&ext=PNG"));
    EXPECT_EQ(found.statusCode, 200);
    EXPECT_EQ(found.mimeType, "image/png");
    EXPECT_EQ(found.body, "PNGDATA");
    // id=1 names no file in the library, so the answer is 404 with an empty body.
    const auto missing = load(request("assets-library://asset/asset.JPG?id=1&ext=JPG"));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.body, "");

    // Resets the library so later tests do not see this folder; only EXPECTs come before it, so it
    // is always reached.
    platform::PhotoLibrary::setLibraryPath({});
    std::filesystem::remove_all(folder);
}

TEST_F(HSURLProtocolTest, ABridgeRequestWithCommandsRunsThemAndIsAnsweredHere) {
    // "Recorder" and "recorder" both reach the plugin, so the service name matches in any case.
    const auto bridge = fromHost(
        "file:///!hs_exec",
        {{"rc", "1"},
         {"cmds", R"([["cb1","Recorder","record",[1]],["cb2","recorder","record",[2]]])"}});
    EXPECT_TRUE(filter_.canInitWithRequest(bridge));
    EXPECT_EQ(load(bridge).statusCode, 200);
    // The loader's answer comes first; the commands run only on drain.
    EXPECT_TRUE(calls_.empty()) << "posted to the main thread, not run on the loader's";
    host_.drain();
    EXPECT_EQ(calls_, (std::vector<platform::Json>{platform::Json::array({1}),
                                                   platform::Json::array({2})}));
}

TEST_F(HSURLProtocolTest, ABridgePokeFetchesThePagesCallsAndIsAnswered200) {
    host_.queueInPage(R"([["cb1","Recorder","record",["poked"]]])");
    // An empty "cmds" and an absent one are both pokes; each makes the host fetch the calls queued
    // in the page.
    for (const auto& cmds : {std::optional<std::string>(""), std::optional<std::string>()}) {
        std::map<std::string, std::string> headers{{"rc", "1"}};
        if (cmds) headers["cmds"] = *cmds;
        const auto poke = fromHost("file:///!hs_exec", headers);
        ASSERT_TRUE(filter_.canInitWithRequest(poke));
        const auto response = load(poke);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.mimeType, "text/plain");
        EXPECT_EQ(response.body, "");
    }
    host_.drain();
    // The repeated counter 1 is ignored by the queue.
    EXPECT_EQ(calls_, (std::vector<platform::Json>{platform::Json::array({"poked"})}));
    // Both pokes sent rc=1, so only the first flush counts and the queued call runs once.
    EXPECT_EQ(host_.queue().lastCommandQueueFlushRequestId(), 1);
}

TEST_F(HSURLProtocolTest, ABridgeRequestWithoutRcIsLoggedAndAnsweredWithoutRunning) {
    EXPECT_TRUE(filter_.canInitWithRequest(
        fromHost("http://localhost/!hs_exec", {{"cmds", R"([["c","Recorder","record",[]]])"}})));
    EXPECT_TRUE(log_.contains("!bridge request missing rc header"));
    host_.drain();
    EXPECT_TRUE(calls_.empty());
}

TEST_F(HSURLProtocolTest, ABridgeRequestOfAnUnknownHostIsAnsweredWithoutRunning) {
    EXPECT_TRUE(filter_.canInitWithRequest(
        request("http://localhost/!hs_exec", {{"rc", "1"}, {"vc", "12345"}})));
    host_.drain();
    EXPECT_EQ(host_.queue().lastCommandQueueFlushRequestId(), 0);
}

TEST_F(HSURLProtocolTest, AnUnregisteredHostIsLeftAlone) {
    TestHost other;
    std::vector<platform::Json> otherCalls;
    other.registerPlugin(std::make_unique<RecorderPlugin>(other.webView(), &otherCalls),
                         "RecorderPlugin", "Recorder");
    HSURLProtocol::registerViewController(&other);
    const auto bridge = request(
        "file:///!hs_exec",
        {{"vc", identity(other)}, {"rc", "1"}, {"cmds", R"([["c","Recorder","record",[]]])"}});
    // Posted while registered, gone before the main loop runs it.
    EXPECT_TRUE(filter_.canInitWithRequest(bridge));
    // Unregistering before the drain drops the commands already posted for this host.
    HSURLProtocol::unregisterViewController(&other);
    other.drain();
    EXPECT_TRUE(otherCalls.empty());

    EXPECT_FALSE(
        filter_.canInitWithRequest(request("http://evil.org/", {{"vc", identity(other)}})));
    EXPECT_TRUE(filter_.canInitWithRequest(
        request("assets-library://asset/a.PNG", {{"vc", identity(other)}})));
}

}  // namespace
