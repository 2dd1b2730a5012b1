/*
 * Tests PulseSocialAnalytics, which reports share counts to a share-statistics service and hands
 * the parsed JSON answer, or the HTTP error, to a callback. The fixture swaps the PAHttp sender
 * for a scripted one that records each request, its body and whether it ran on the main thread. A
 * mutex guards that record, since sends happen on another thread. post() starts a report, waits
 * for the service to go idle, then pumps the main loop until the callback has run. TearDown waits
 * for idle work before restoring the sender, so no request outlives the fixture.
 */
#include <mutex>

#include "PulseFixture.h"
#include "analytics/api/PulseSocialAnalytics.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/transport/PAHttp.h"

using platform::Json;

// The share-statistics service answers from a script; the requests it saw are kept.
class SocialAnalytics : public PulseFixture {
  protected:
    // The send thread is recorded so tests can require that requests leave the main thread.
    struct Seen {
        platform::HttpRequest request;
        std::string body;
        bool onMainThread = true;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    PAHttp::Result answer;

    void SetUp() override {
        PulseFixture::SetUp();
        PulseSocialAnalytics::setServiceURL("http://stats.test:8080/");
        answerWith(200, R"({"ok": 1})");
        // Sends run off the main thread, so the lock keeps seen consistent with the test's reads.
        // Only the first segment of a body is copied.
        PAHttp::setSender([this](const platform::HttpRequest& request) {
            std::lock_guard lock(mutex);
            Seen s{request, {}, platform::MainLoop::isMainThread()};
            if (request.body) {
                const auto& bytes = std::get<0>(request.body->segmentList().at(0));
                s.body.assign(bytes.begin(), bytes.end());
            }
            seen.push_back(std::move(s));
            return answer;
        });
    }
    void TearDown() override {
        PulseSocialAnalytics::shared().waitUntilIdle();
        PAHttp::setSender({});
        PulseSocialAnalytics::setServiceURL("");
        PulseFixture::TearDown();
    }
    // Replaces the whole scripted result so an error from an earlier answer does not linger. Every
    // request gets this answer until the next call.
    void answerWith(int status, const std::string& body) {
        answer = {};
        answer.response = platform::HttpResponse{};
        answer.response->isHTTP = true;
        answer.response->statusCode = status;
        answer.body.assign(body.begin(), body.end());
    }

    struct Reply {
        bool called = false;
        Json answer;
        std::optional<platform::HttpError> error;
    };
    // Posts and waits for the callback on the main thread.
    Reply post(const std::vector<PulseSocialShare>& shares, const std::string& key,
               const std::optional<std::string>& topic = std::nullopt) {
        // The callback fills a shared Reply that outlives any one scope. Waiting for idle first
        // and then pumping the main loop lets a callback posted to the main thread run before the
        // reply is read.
        auto reply = std::make_shared<Reply>();
        PulseSocialAnalytics::postShareCounts(
            shares, key, topic,
            [reply](const Json& a, const std::optional<platform::HttpError>& e) {
                EXPECT_TRUE(platform::MainLoop::isMainThread());
                *reply = {true, a, e};
            });
        PulseSocialAnalytics::shared().waitUntilIdle();
        platform::MainLoop::runUntil([&] { return reply->called; }, 1);
        return *reply;
    }
};

// Two shares give comma-joined platform, usid and postid lists, with the empty post id leaving an
// empty slot after its comma. The one share with extra data makes the request a POST whose form
// body keys that data by platform.
TEST_F(SocialAnalytics, SharesAreReportedOffTheMainThreadAndAnswered) {
    const std::string udid = PAEnvironment::sharedUDIDString();
    const Reply reply = post({PulseSocialShare("chirpnet", "p1", "u1", Json{{"likes", 3}}),
                              PulseSocialShare("pinboardly", "", "u2")},
                             "key-1", std::string("summer sale"));
    ASSERT_TRUE(reply.called);
    EXPECT_EQ(reply.answer, (Json{{"ok", 1}}));
    EXPECT_FALSE(reply.error);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].onMainThread);
    EXPECT_EQ(seen[0].request.method, "POST");
    EXPECT_EQ(seen[0].body, R"(data={"chirpnet":{"likes":3}})");
    EXPECT_EQ(seen[0].request.url,
              "http://stats.test:8080/share/api/key-1/?deviceid=" + udid +
                  ",02:00:00:00:00:00&idtype=sharedudid,mac&platform=chirpnet,pinboardly&channel=3"
                  "&version=3.6.5&usid=u1,u2&postid=p1,&topic=summer%20sale&date=1700000000");
}

// With no post id, topic or extra data, the request is a GET without a body, and postid and topic
// are left out of the URL.
TEST_F(SocialAnalytics, OneEmptyPostIdAndNoExtrasMakeAPlainGet) {
    post({PulseSocialShare("a&b=c")}, "k/1");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].request.method, "GET");
    EXPECT_FALSE(seen[0].request.body);
    const std::string& url = seen[0].request.url;
    EXPECT_EQ(url.find("postid"), std::string::npos);
    EXPECT_EQ(url.find("topic"), std::string::npos);
    // Names cannot change the query or the path.
    EXPECT_NE(url.find("/share/api/k%2F1/?"), std::string::npos);
    EXPECT_NE(url.find("&platform=a%26b%3Dc&"), std::string::npos);
}

// An empty share list and a blank key are refused with a log and send nothing. A non-JSON 502 then
// gives a null answer, a transport error reaches the callback, and a refused URL keeps the
// previous one. An empty URL makes the post fail without sending.
TEST_F(SocialAnalytics, RefusalsFailuresAndAnswersThatAreNotJson) {
    PulseSocialAnalytics::postShareCounts({}, "k", std::nullopt, {});
    EXPECT_TRUE(log.contains("PulseSocialAnalytics: 请提供分享平台名称"));
    PulseSocialAnalytics::postShareCounts({PulseSocialShare("x")}, " ", std::nullopt, {});
    PulseSocialAnalytics::shared().waitUntilIdle();
    EXPECT_TRUE(log.contains("PulseSocialAnalytics: appKey 不能为空"));
    EXPECT_TRUE(seen.empty());

    log.clear();
    PulseSocialShare unnamed("");
    EXPECT_TRUE(log.contains("PulseSocialAnalytics: 请提供分享平台名称"));
    // The postId value 5 is not a string and does not appear in the share's description.
    const auto shares = PulseSocialShare::fromJson(Json::array(
        {Json{{"platformType", "lumengram"}, {"postId", 5}}, 7, Json{{"platformType", "x"}}}));
    ASSERT_EQ(shares.size(), 1u);  // the list ends at the element that is no share
    EXPECT_EQ(shares[0].description(), (Json{{"platformType", "lumengram"}}));
    EXPECT_TRUE(log.contains("the element in shares must be PulseSocialShare object!"));
    // Array elements are joined with commas whatever their type. A non-array gives an empty result
    // and a log line.
    EXPECT_EQ(PulseSocialAnalytics::convertArrayToString(Json::array({"a", 1})), "a,1");
    EXPECT_FALSE(PulseSocialAnalytics::convertArrayToString(Json("a")));
    EXPECT_TRUE(log.contains("PulseSocialAnalytics: you must pass a NSArray!"));

    answerWith(502, "<html>bad gateway</html>");
    Reply reply = post(shares, "k");
    EXPECT_TRUE(reply.called);
    EXPECT_TRUE(reply.answer.is_null());
    EXPECT_TRUE(log.contains("PulseSocialAnalytics: exception is "));

    // Clearing the answer drops its response, so only the error is returned.
    answer = {};
    answer.error = platform::HttpError{7, "Couldn't connect to server", false};
    reply = post(shares, "k");
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, 7);

    PulseSocialAnalytics::setServiceURL("ftp://nope");  // refused: the one before stays
    EXPECT_EQ(PulseSocialAnalytics::serviceURL(), "http://stats.test:8080/");
    PulseSocialAnalytics::setServiceURL("");
    const std::size_t requests = seen.size();
    reply = post(shares, "k");
    EXPECT_TRUE(reply.error);
    EXPECT_EQ(seen.size(), requests);
}

// Overlapping reports: each answer reaches the callback of its own request.
TEST_F(SocialAnalytics, EachRequestAnswersItsOwnCaller) {
    std::vector<std::string> answered;
    // Both posts go out before any waiting, so they overlap. Sorting ignores completion order and
    // checks only that each callback ran once with the name it captured.
    for (const char* name : {"first", "second"}) {
        PulseSocialAnalytics::postShareCounts(
            {PulseSocialShare(name)}, "k", std::nullopt,
            [&answered, name](const Json&, const auto&) { answered.push_back(name); });
    }
    PulseSocialAnalytics::shared().waitUntilIdle();
    platform::MainLoop::runUntil([&] { return answered.size() == 2; }, 1);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "second"}));
}
