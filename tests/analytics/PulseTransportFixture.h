// Pulse with its uploads: the engine of PulseFixture on a fake main loop whose timers
// follow the clock, a network that is up, and a scripted HTTP exchange in place of the
// platform's client (answers by host, every request recorded). Unless a test asks for
// the real report builder, a stand-in writes small envelope files and the report-
// response properties are the test's own.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "PulseFixture.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTSerialization.h"
#include "analytics/transport/PAHttp.h"
#include "analytics/transport/PAWorker.h"
#include "analytics/transport/PulseJob.h"
#include "analytics/transport/PulseOnlineConfig.h"
#include "platform/Reachability.h"
#include "support/FakeMainLoop.h"

// Answers by host: each host has a queue of answers (the last one repeats) and records
// what it was sent. Called on the library's queue threads.
class ScriptedHosts {
  public:
    struct Sent {
        std::string url;
        platform::HttpHeaders headers;
        std::string body;
        std::string header(const std::string& name) const {
            for (const auto& [n, v] : headers)
                if (n == name) return v;
            return {};
        }
    };

    static PAHttp::Result answer(int status, std::string contentType, platform::Bytes body) {
        PAHttp::Result r;
        r.response = platform::HttpResponse{};
        r.response->isHTTP = true;
        r.response->statusCode = status;
        if (!contentType.empty()) r.response->headers.emplace_back("Content-Type", contentType);
        r.body = std::move(body);
        return r;
    }
    static PAHttp::Result thrift(int status, platform::Bytes body) {
        return answer(status, "application/thrift", std::move(body));
    }
    // A response record with that code.
    static platform::Bytes response(int code) {
        PTResponse r;
        r.setResp_code(code);
        return PTSerialization::bytesOfRecord(r);
    }
    static PAHttp::Result accepted() { return thrift(200, response(1)); }
    static PAHttp::Result down() {
        PAHttp::Result r;
        r.error = platform::HttpError{28, "Operation timed out", false};
        return r;
    }
    static PAHttp::Result json(const std::string& text,
                               const std::string& type = "application/json; charset=utf-8") {
        return answer(200, type, platform::Bytes(text.begin(), text.end()));
    }

    void script(const std::string& host, std::vector<PAHttp::Result> answers) {
        std::lock_guard lock(mutex_);
        answers_[host] = std::deque<PAHttp::Result>(answers.begin(), answers.end());
    }

    PAHttp::Result send(const platform::HttpRequest& request) {
        Sent sent{request.url, request.headers, {}};
        if (request.body)
            for (const auto& segment : request.body->segmentList())
                if (auto* bytes = std::get_if<platform::Bytes>(&segment))
                    sent.body.append(bytes->begin(), bytes->end());
        std::lock_guard lock(mutex_);
        sent_.push_back(sent);
        for (auto& [host, queue] : answers_) {
            if (request.url.rfind(host, 0) != 0 || queue.empty()) continue;
            PAHttp::Result r = queue.front();
            if (queue.size() > 1) queue.pop_front();
            return r;
        }
        return down();
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& s : sent()) out.push_back(s.url);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<PAHttp::Result>> answers_;
    std::vector<Sent> sent_;
};

class PulseTransportFixture : public PulseFixture {
  protected:
    static constexpr const char* kMain = "http://main.test";
    static constexpr const char* kBackup = "http://backup.test";
    static constexpr const char* kConfig = "http://config.test";

    std::unique_ptr<testing_support::FakeMainLoop> loop;
    std::shared_ptr<platform::ScriptedReachability> network;
    ScriptedHosts hosts;
    std::map<std::string, platform::Json> imprint;  // report-response properties
    int packed = 0;                                 // envelopes the builder wrote
    std::vector<std::int32_t> latencyWhenPacked;
    std::vector<bool> disguisedWhenPacked;

    void SetUp() override {
        PulseFixture::SetUp();
        loop = std::make_unique<testing_support::FakeMainLoop>(now);
        network = std::make_shared<platform::ScriptedReachability>(platform::NetworkLink::Wireless);
        platform::ReachabilitySource::setShared(network);
        PulseJob::shared().resetForTesting();
        PulseJob::install();
        PulseEnvelope::sharedInstance().resetForTesting();
        PulseThrift::sharedInstance().resetForTesting();
        PAHttp::setSender([this](const platform::HttpRequest& r) { return hosts.send(r); });
        PulseConfig::setCollectorURL(kMain);
        PulseConfig::setBackupCollectorURL(kBackup);
        PulseConfig::setConfigServerURL(kConfig);
        if (!stubBuilder()) return;
        PulseConfig::setImprintSource(
            [this](const std::string& key) -> std::optional<platform::Json> {
                auto it = imprint.find(key);
                if (it == imprint.end()) return std::nullopt;
                return it->second;
            });
        PulseInternal::setMakeEnvelope([this] { return packEnvelope(); });
    }

    // False: the library's own report builder and imprint.
    virtual bool stubBuilder() const { return true; }

    void TearDown() override {
        waitForUploads();
        if (stubBuilder()) {  // they point into this test
            PulseInternal::setMakeEnvelope({});
            PulseConfig::setImprintSource({});
        }
        PAHttp::setSender({});
        platform::Random::setSource({});
        PulseJob::shared().resetForTesting();
        PulseConfig::setCollectorURL("");
        PulseConfig::setBackupCollectorURL("");
        PulseConfig::setConfigServerURL("");
        drain();
        loop.reset();
        platform::ReachabilitySource::setShared(nullptr);
        PulseFixture::TearDown();
    }

    // The stand-in report builder: one small file per pack, named by the clock, with
    // the engine's records taken out.
    std::size_t packEnvelope() {
        latencyWhenPacked.push_back(PulseJob::shared().latency);
        disguisedWhenPacked.push_back(PulseJob::shared().bDisguisedLatency);
        const auto ms = static_cast<std::int64_t>(platform::Clock::now() * 1000) + packed;
        writeEnvelope(PAEnvelopeFiles::fileForTime(ms),
                      "packed envelope " + std::to_string(++packed));
        const std::size_t n = engine().events.size() + engine().ekv.size();
        engine().removeCacheData();
        engine().discardCacheFile();
        if (!PulseConfig::configureWithKey("plActivateMsg"))
            PulseConfig::setConfigure(platform::Clock::now() * 1000, "plActivateMsg");
        return n;
    }

    static void writeEnvelope(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

    // An envelope file written `age` seconds ago (by the test's clock).
    std::filesystem::path oldEnvelope(double age, const std::string& content, int index = 0) {
        const double made = platform::Clock::now() - age;
        auto file = PAEnvelopeFiles::fileForTime(static_cast<std::int64_t>(made * 1000) + index);
        writeEnvelope(file, content);
        const auto sys = std::chrono::system_clock::time_point(
            std::chrono::seconds(static_cast<std::int64_t>(made)));
        std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(sys));
        return file;
    }

    static std::vector<std::string> waiting() {
        std::vector<std::string> names;
        for (const auto& f : PAEnvelopeFiles::validatedList())
            names.push_back(f.filename().string());
        return names;
    }

    static void waitForUploads() {
        PulseInternal::shared().sendLogQueue().waitUntilAllOperationsAreFinished();
        PulseInternal::shared().otherQueue().waitUntilAllOperationsAreFinished();
    }

    void advance(double seconds) { loop->advance(seconds); }
    void lastPostAgo(double seconds) {
        PulseConfig::setConfigure(platform::Clock::now() - seconds, "lastPostInterval");
    }
    void setPolicy(int policy) { PulseConfig::setConfigure(policy, "plcReportPolicy"); }

    // Start with the policy; the session's begin is the launch trigger.
    void start(int policy) {
        setPolicy(policy);
        Pulse::startWithAppkey("test-key", policy, std::nullopt);
        drain();
        waitForUploads();
    }
    // A record in the foreground: the event trigger.
    void record(const std::string& id = "tap") {
        Pulse::event(id);
        drain();
        waitForUploads();
    }
};
