// The HTTP client against a real server on loopback (plain and TLS): streamed bodies
// both ways, redirects, failures, certificate trust per request and cancellation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/DispatchQueue.h"
#include "platform/http/HttpClient.h"
#include "support/http/TransferTestServer.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Builds the same bytes the server sends for a given length, so a whole body can be compared at
// once.
std::string pattern(std::uint64_t size) {
    std::string s(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) s[i] = TransferTestServer::patternByte(i);
    return s;
}

// Records a request's events in order and lets the test wait for the last one.
class Recorder : public HttpDelegate {
  public:
    void didReceiveResponse(const HttpResponse& r) override {
        std::lock_guard lock(mutex_);
        response = r;
        events += "R";
    }
    void didReceiveData(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        body.append(bytes.begin(), bytes.end());
        // A run of data callbacks collapses into a single D, so the event string does not depend
        // on how the body was split.
        if (events.empty() || events.back() != 'D') events += "D";
        dataEvent_.notify_all();
    }
    void didSendBodyData(std::int64_t sent, std::int64_t expected) override {
        std::lock_guard lock(mutex_);
        // Any drop in the reported sent count sets progressWentBack, so tests can check that
        // upload progress only rises.
        if (sent < lastSent) progressWentBack = true;
        lastSent = sent;
        lastExpected = expected;
    }
    void didFinishLoading() override { end("F"); }
    void didFailWithError(const HttpError& e) override {
        error = e;
        end("E");
    }

    // Returns false if neither a finish nor a failure arrives within the given seconds (20 by
    // default).
    bool waitForEnd(double seconds = 20) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ended; });
    }
    void waitForData() {
        std::unique_lock lock(mutex_);
        // Gives up silently after 10 s; callers carry on either way and then check the events.
        dataEvent_.wait_for(lock, std::chrono::seconds(10), [&] { return !body.empty(); });
    }

    std::string events;
    std::optional<HttpResponse> response;
    std::string body;
    std::optional<HttpError> error;
    // The start values -1 and -2 stand apart from real reports: -1 is the expected total an upload
    // of unknown length reports, and no report is -2.
    std::int64_t lastSent = -1, lastExpected = -2;
    bool progressWentBack = false;
    bool ended = false;

  private:
    void end(const char* e) {
        std::lock_guard lock(mutex_);
        events += e;
        ended = true;
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_, dataEvent_;
};

class HttpClientTest : public ::testing::Test {
  protected:
    // Starts the request on the shared client with callbacks routed through queue_, waits for the
    // end event, then drains the queue so no callback is still running while the caller inspects
    // the recorder.
    std::shared_ptr<Recorder> run(HttpRequest request) {
        auto recorder = std::make_shared<Recorder>();
        HttpClient::shared().start(std::move(request), recorder, operationEventQueue(queue_));
        EXPECT_TRUE(recorder->waitForEnd());
        queue_->waitUntilAllOperationsAreFinished();
        return recorder;
    }
    std::shared_ptr<Recorder> get(const std::string& url, bool trustAllHosts = false) {
        HttpRequest request;
        request.url = url;
        request.trustAllHosts = trustAllHosts;
        return run(std::move(request));
    }

    // A limit of one, so the operations this queue runs never overlap.
    std::shared_ptr<OperationQueue> queue_ = std::make_shared<OperationQueue>(1);
    TransferTestServer server_;
};

TEST_F(HttpClientTest, ResponsesArriveAsHeadThenBodyThenEnd) {
    struct Case {
        std::string path;
        int status;
        std::int64_t expectedLength;
        std::string body;
    } cases[] = {
        {"/hello", 200, 11, "hello world"},
        {"/bytes/3000000", 200, 3000000, pattern(3000000)},
        {"/chunked/100000", 200, -1, pattern(100000)},
        {"/notfound", 404, 4, "nope"},
        {"/redirect", 200, 11, "hello world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = get(server_.url(c.path));
        // The 404 also yields RDF: an error status is still a normal response with a body.
        EXPECT_EQ(r->events, "RDF");
        ASSERT_TRUE(r->response);
        EXPECT_TRUE(r->response->isHTTP);
        EXPECT_EQ(r->response->statusCode, c.status);
        EXPECT_EQ(r->response->expectedContentLength, c.expectedLength);
        EXPECT_TRUE(r->body == c.body) << r->body.size() << " bytes";
    }
    auto redirected = get(server_.url("/redirect"));
    // After the redirect the response reports the final URL and that URL's headers.
    EXPECT_EQ(redirected->response->url, server_.url("/hello"));
    EXPECT_EQ(redirected->response->mimeType, "text/plain");
    EXPECT_EQ(redirected->response->header("content-length"), "11");

    // The server announces 5000 bytes for HEAD but sends no body, so the events are RF with no D.
    auto head = [&] {
        HttpRequest request;
        request.url = server_.url("/headlength/5000");
        request.method = "HEAD";
        return run(std::move(request));
    }();
    EXPECT_EQ(head->events, "RF");
    EXPECT_EQ(head->response->expectedContentLength, 5000);
}

TEST_F(HttpClientTest, FileURLsAreReadLikeResponsesWithoutStatus) {
    const fs::path file = fs::temp_directory_path() / ("hs-http-" + std::to_string(::getpid()));
    std::ofstream(file) << "local bytes";
    auto r = get("file://" + file.string());
    EXPECT_EQ(r->events, "RDF");
    EXPECT_FALSE(r->response->isHTTP);
    // For a file URL the expected length is the file size, here the 11 bytes of "local bytes".
    EXPECT_EQ(r->response->expectedContentLength, 11);
    EXPECT_EQ(r->body, "local bytes");
    fs::remove(file);
}

TEST_F(HttpClientTest, FailuresEndWithAnErrorAndNoFinish) {
    const std::string cases[] = {
        server_.url("/drop"),                  // fewer bytes than announced
        "ftp://127.0.0.1/file",                // a scheme the client does not speak
        "http://127.0.0.1:1/hello",            // nothing listening
        "file:///nonexistent/hs-http-missing"  // no such file
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        auto r = get(url);
        // Only the last event is checked, because /drop may already have delivered R and D before
        // it fails.
        EXPECT_EQ(r->events.back(), 'E');
        ASSERT_TRUE(r->error);
        EXPECT_FALSE(r->error->message.empty());
    }
    // No request is left counted as active after all these failures.
    EXPECT_EQ(HttpClient::shared().activeCount(), 0u);
}

TEST_F(HttpClientTest, TrustAllHostsIsNeededAndSufficientForASelfSignedServer) {
    TransferTestServer tls(true);
    auto refused = get(tls.url("/hello"));
    // With no trust override the handshake fails before any response, and the error is flagged as
    // TLS.
    EXPECT_EQ(refused->events, "E");
    EXPECT_TRUE(refused->error->isTLS) << refused->error->message;

    auto trusted = get(tls.url("/hello"), true);
    EXPECT_EQ(trusted->events, "RDF");
    EXPECT_EQ(trusted->body, "hello world");

    // The trust was for that request only.
    EXPECT_EQ(get(tls.url("/hello"))->events, "E");
}

TEST_F(HttpClientTest, BodiesStreamFromBytesFilesAndPipes) {
    const fs::path file = fs::temp_directory_path() / ("hs-http-up-" + std::to_string(::getpid()));
    // 1 << 20 is 1048576 bytes, so the body is 1048578 bytes with the two single-byte segments
    // around it.
    const std::string middle = pattern(1 << 20);
    std::ofstream(file, std::ios::binary) << middle;

    HttpRequest request;
    request.url = server_.url("/upload");
    request.method = "PUT";
    // X-Two is given twice and must reach the server as two separate headers.
    request.headers = {{"X-One", "1"}, {"X-Two", "a"}, {"X-Two", "b"}};
    request.body =
        HttpBody::segments({std::vector<std::uint8_t>{'<'}, file, std::vector<std::uint8_t>{'>'}});
    auto r = run(std::move(request));
    EXPECT_EQ(r->events, "RDF");
    EXPECT_EQ(r->body, "uploaded");
    // The final progress report covers every byte of all three segments, and the expected total
    // matches it.
    EXPECT_EQ(r->lastSent, (1 << 20) + 2);
    EXPECT_EQ(r->lastExpected, (1 << 20) + 2);
    EXPECT_FALSE(r->progressWentBack);
    auto seen = server_.lastUpload();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.header("X-One"), "1");
    EXPECT_EQ(seen.headers.count("X-Two"), 2u);
    EXPECT_TRUE(seen.body == "<" + middle + ">");

    // A pipe of unknown length goes out chunked while a writer fills it.
    auto pipe = std::make_shared<BoundPipe>();
    HttpRequest piped;
    piped.url = server_.url("/upload");
    piped.method = "POST";
    piped.body = HttpBody::pipe(pipe);
    std::thread writer([&] {
        // Pieces of 10000 bytes: 104 full ones and a last piece of 8576.
        for (std::size_t at = 0; at < middle.size(); at += 10000) {
            const std::string_view piece = std::string_view(middle).substr(at, 10000);
            ASSERT_TRUE(pipe->writeAll(
                {reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}));
        }
        pipe->closeWrite();
    });
    auto p = run(std::move(piped));
    writer.join();
    EXPECT_EQ(p->events, "RDF");
    EXPECT_EQ(p->lastSent, static_cast<std::int64_t>(middle.size()));  // the last count too
    // A pipe with no declared length reports an expected total of -1.
    EXPECT_EQ(p->lastExpected, -1);
    seen = server_.lastUpload();
    EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(seen.body == middle);

    // A missing file fails the request before anything is sent.
    HttpRequest missing;
    missing.url = server_.url("/upload");
    missing.method = "POST";
    missing.body = HttpBody::file(file.string() + ".missing");
    EXPECT_EQ(run(std::move(missing))->events, "E");
    fs::remove(file);
}

TEST_F(HttpClientTest, CancelStopsEventsAndReleasesABlockedWriter) {
    auto slow = std::make_shared<Recorder>();
    HttpRequest request;
    request.url = server_.url("/slow");
    // /slow keeps the response open, so the request is still running when it is cancelled.
    auto task = HttpClient::shared().start(request, slow, operationEventQueue(queue_));
    slow->waitForData();
    task->cancel();
    // A second cancel on the same task is accepted without effect on the outcome.
    task->cancel();
    queue_->waitUntilAllOperationsAreFinished();
    const std::string before = slow->events;
    // Waiting 200 ms and draining again gives any late callback time to show up; the events must
    // stay the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    queue_->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(slow->events, before);
    // Cancellation leaves only RD, with neither F nor E.
    EXPECT_EQ(before, "RD");

    // An upload whose writer is blocked on a full pipe.
    auto pipe = std::make_shared<BoundPipe>(1024);
    HttpRequest upload;
    upload.url = server_.url("/upload");
    upload.method = "POST";
    upload.body = HttpBody::pipe(pipe, 1 << 30);
    auto recorder = std::make_shared<Recorder>();
    auto uploadTask = HttpClient::shared().start(upload, recorder, operationEventQueue(queue_));
    bool wrote = true;
    std::thread writer([&] {
        const std::vector<std::uint8_t> chunk(65536, 7);
        // Writes until writeAll returns false; here only the cancel can cause that.
        while ((wrote = pipe->writeAll(chunk))) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uploadTask->cancel();
    writer.join();
    EXPECT_FALSE(wrote);
    // Polls for up to 100 × 20 ms = 2 s until the client drops the cancelled task.
    for (int i = 0; i < 100 && HttpClient::shared().activeCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(HttpClient::shared().activeCount(), 0u);
}

TEST_F(HttpClientTest, SynchronousRequestsKeepTheBodyWithinALimit) {
    HttpRequest request;
    request.url = server_.url("/hello");
    auto ok = HttpClient::shared().sendSynchronous(request);
    ASSERT_TRUE(ok.response);
    EXPECT_EQ(ok.response->statusCode, 200);
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "hello world");
    EXPECT_FALSE(ok.error);

    request.url = server_.url("/bytes/100000");
    // The 100000-byte body is over the 1000-byte limit, so the call reports an error.
    auto tooBig = HttpClient::shared().sendSynchronous(request, 1000);
    EXPECT_TRUE(tooBig.error);
}

}  // namespace
