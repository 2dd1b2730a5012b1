#include "CollectorServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "CollectorConfig.h"
#include "CollectorEnvelope.h"
#include "CollectorStore.h"
#include "analytics/util/PADeflated.h"
#include "platform/Log.h"
#include "platform/URL.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Json;

// Online-configuration request bodies are a few hundred bytes of JSON.
constexpr std::size_t kMaxRequestJsonBytes = 1u << 20;

// What the log line of the request being answered on this worker adds: its start and a
// word on the outcome. The handler and the logger of a request run on the same worker.
thread_local Clock::time_point tRequestStart;
thread_local std::string tOutcome;
thread_local std::size_t tBodyBytes = 0;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(reason + "\n", "text/plain");
    tOutcome = reason;
}

void answerJson(httplib::Response& res, const Json& answer) {
    res.status = 200;
    res.set_content(answer.dump(), "application/json");
}

// The fields of an online-configuration request: deflated JSON, itself URL-encoded for
// the configuration download. The library names the compression in "Content-Encoding",
// and then the server has inflated the body already. Null for an empty body; the reason
// when it does not read.
std::variant<Json, std::string> requestFields(const httplib::Request& req,
                                              const std::string& body) {
    if (body.empty()) return Json();
    std::string text = body;
    if (!req.has_header("Content-Encoding")) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        std::string error;
        const auto plain =
            PADeflated::inflatedData({bytes, body.size()}, kMaxRequestJsonBytes, error);
        if (!plain) return "body does not inflate: " + error;
        text.assign(plain->begin(), plain->end());
    }
    Json fields = Json::parse(text, nullptr, false);
    if (fields.is_discarded()) {
        if (const auto decoded = platform::URL::percentUnescape(text)) {
            fields = Json::parse(*decoded, nullptr, false);
        }
    }
    if (fields.is_discarded() || !fields.is_object())
        return std::string("body is not a JSON object");
    return fields;
}

// Reads the body through the server's reader, which inflates a body sent with a
// "Content-Encoding": the bound applies to the inflated bytes, so a small compressed body
// cannot fill the memory. False (answered 413) past the bound, or when reading failed.
// A body that trickles in (every piece within the timeout) is cut off at the deadline.
bool readBody(const httplib::ContentReader& reader, std::size_t limit, int deadlineSeconds,
              std::string& body, httplib::Response& res) {
    const auto deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
    bool tooLarge = false, tooSlow = false;
    const bool read = reader([&](const char* data, std::size_t length) {
        tooLarge = body.size() + length > limit;
        tooSlow = Clock::now() > deadline;
        if (tooLarge || tooSlow) return false;
        body.append(data, length);
        return true;
    });
    tBodyBytes = body.size();
    if (read) return true;
    // The server's own bound on the bytes as sent answers 413 too (it has read them all).
    if (tooLarge || res.status == 413) {
        refuse(res, 413, "body over " + std::to_string(limit) + " bytes");
    } else if (tooSlow) {
        refuse(res, 408, "body not sent within " + std::to_string(deadlineSeconds) + " s");
    } else {
        refuse(res, 400, "body could not be read");
    }
    // The rest of an inflated body may still be on the way.
    res.set_header("Connection", "close");
    return false;
}

}  // namespace

class CollectorServer::Impl {
  public:
    Impl(CollectorStore& store, const CollectorConfig& config, Options options)
        : store_(store), config_(config), options_(std::move(options)) {
        if (options_.tlsCert || options_.tlsKey) {
            if (!options_.tlsCert || !options_.tlsKey) {
                throw std::runtime_error("--tls-cert and --tls-key go together");
            }
            server_ = std::make_unique<httplib::SSLServer>(options_.tlsCert->c_str(),
                                                           options_.tlsKey->c_str());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        if (!server_->is_valid())
            throw std::runtime_error("the TLS certificate or key is unusable");

        const std::size_t workers = options_.workers;
        server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        server_->set_payload_max_length(options_.maxBodyBytes);
        // The head and the body of an answer go out in two writes; without this a client
        // that keeps its connection waits for its delayed acknowledgement (about 40 ms).
        server_->set_tcp_nodelay(true);
        server_->set_read_timeout(options_.timeoutSeconds, 0);
        server_->set_write_timeout(options_.timeoutSeconds, 0);
        server_->set_keep_alive_timeout(std::min(options_.timeoutSeconds, 2));

        server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            tRequestStart = Clock::now();
            tOutcome.clear();
            tBodyBytes = 0;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            double ms = 0;
            if (tRequestStart != Clock::time_point()) {
                ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - tRequestStart).count();
            }
            if (req.method.empty()) {
                // No request line: what follows a refused body, or not HTTP at all.
                platform::logf("pulse-collector: unreadable request, answered %d", res.status);
            } else {
                platform::logf("pulse-collector: %@ %@ %@ %d %zu bytes %.1f ms%@%@",
                               req.remote_addr, req.method, req.path, res.status,
                               std::max(tBodyBytes, req.body.size()), ms,
                               tOutcome.empty() ? "" : ": ", tOutcome);
            }
            tRequestStart = Clock::time_point();
            tOutcome.clear();
            tBodyBytes = 0;
        });

        // Every body goes through readBody, so the limit holds for inflated bodies too.
        using Handler = std::function<void(const httplib::Request&, const std::string& body,
                                           httplib::Response&)>;
        const int deadline = options_.bodyDeadlineSeconds;
        const auto post = [this, deadline](const char* pattern, std::size_t limit,
                                           Handler handler) {
            server_->Post(pattern, [limit, deadline, handler](
                                       const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
                std::string body;
                if (readBody(reader, limit, deadline, body, res)) handler(req, body, res);
            });
        };
        post("/app_logs", options_.maxBodyBytes,
             [this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                 appLogs(body, res);
             });
        post("/v2/get_update_time", kMaxRequestJsonBytes,
             [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
                 if (online(req, body, res)) answerJson(res, config_.updateTimeAnswer());
             });
        post("/v2/check_config_update", kMaxRequestJsonBytes,
             [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
                 if (auto fields = online(req, body, res)) {
                     answerJson(res, config_.configUpdateAnswer(*fields));
                 }
             });
        const auto share = [](const httplib::Request& req, httplib::Response& res) {
            if (!req.has_param("platform") || req.get_param_value("platform").empty()) {
                refuse(res, 400, "no platform named");
                return;
            }
            tOutcome = "shares on " + req.get_param_value("platform");
            answerJson(res, Json{{"success", "ok"}});
        };
        post(R"(/share/api/[^/]+/?)", kMaxRequestJsonBytes,
             [share](const httplib::Request& req, const std::string&, httplib::Response& res) {
                 share(req, res);
             });
        server_->Get(R"(/share/api/[^/]+/?)", share);
    }

    int bind() {
        const int port =
            options_.port == 0
                ? server_->bind_to_any_port(options_.host)
                : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
        if (port < 0) {
            throw std::runtime_error("cannot listen on " + options_.host + ":" +
                                     std::to_string(options_.port));
        }
        return port;
    }

    void run() {
        if (!stopping_) server_->listen_after_bind();
        finished_ = true;
    }

    void stop() {
        stopping_ = true;
        // A stop that comes while run() is still starting waits until it listens.
        while (!finished_ && !server_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server_->stop();
    }

  private:
    void appLogs(const std::string& body, httplib::Response& res) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        auto opened = CollectorEnvelope::open({bytes, body.size()});
        if (auto* reason = std::get_if<std::string>(&opened)) {
            refuse(res, 400, *reason);
            return;
        }
        const auto& envelope = std::get<CollectorEnvelope::Opened>(opened);
        try {
            const auto outcome = store_.store(envelope, nowMs());
            tOutcome =
                (outcome == CollectorStore::Outcome::Stored ? "stored " : "already stored ") +
                *envelope.envelope.guid();
        } catch (const std::exception& e) {
            refuse(res, 500, std::string("storage failed: ") + e.what());
            return;
        }
        const auto& answer = config_.acceptedResponse();
        res.status = 200;
        res.set_content(std::string(answer.begin(), answer.end()), "application/thrift");
    }

    // An online request's fields; nothing (answered 400) when its body does not read.
    std::optional<Json> online(const httplib::Request& req, const std::string& body,
                               httplib::Response& res) {
        auto fields = requestFields(req, body);
        if (auto* failure = std::get_if<std::string>(&fields)) {
            refuse(res, 400, *failure);
            return std::nullopt;
        }
        return std::get<Json>(fields);
    }

    CollectorStore& store_;
    const CollectorConfig& config_;
    Options options_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
};

CollectorServer::CollectorServer(CollectorStore& store, const CollectorConfig& config,
                                 Options options)
    : impl_(std::make_unique<Impl>(store, config, std::move(options))) {}

CollectorServer::~CollectorServer() = default;

int CollectorServer::bind() {
    return impl_->bind();
}
void CollectorServer::run() {
    impl_->run();
}
void CollectorServer::stop() {
    impl_->stop();
}
