#include "CollectorServer.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "CollectorApi.h"
#include "CollectorConfig.h"
#include "CollectorEnvelope.h"
#include "DashboardPage.h"
#include "PulseStore.h"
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

// ---- Connections: the accepting thread reads heads, the workers the rest ----

// What a transport step that cannot go on yet returns, beside a byte count (0: the end).
constexpr ssize_t kWait = -1;
constexpr ssize_t kFailed = -2;

// A kept-alive connection is closed after this many requests (the "Keep-Alive" header
// says so).
constexpr std::size_t kRequestsPerConnection = 100;
// After an answer that ends a connection, what the client still sends is read and dropped
// for this long (at most kLingerBytes): closing with unread bytes would reset the
// connection and could take the answer with it.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1u << 20;
// Bodies up to this length are read on the accepting thread too, so a client that stops
// in the middle of one holds no worker either. The library never uploads an envelope this
// large; a longer body is read by its worker.
constexpr std::size_t kLoopBodyBytes = 256u << 10;

// The worker that answers a request tells its connection to close after the answer.
thread_local bool tCloseAfter = false;

struct Connection {
    enum class State { Head, Body, Flush, Linger };

    int fd = -1;
    SSL* ssl = nullptr;
    bool handshaken = false;
    State state = State::Head;
    short waitFor = POLLIN;  // what the transport waits for
    // Bytes received and not yet used; the head is read from `consumed` on.
    std::string in;
    std::size_t consumed = 0;
    std::size_t scanned = 0;  // bytes of `in` already split into whole lines
    std::size_t lines = 0;    // lines of the head so far, the request line included
    std::size_t headEnd = 0;  // once the head is complete: its length
    std::size_t bodyEnd = 0;  // a body read here: where it ends in `in`
    Clock::time_point bodyStarted, lastByte;
    Clock::time_point waitingSince, deadline;
    std::string out;  // an answer the accepting thread still writes
    std::size_t lingered = 0;
    std::size_t requests = 0;
    std::string remoteIp, localIp;
    int remotePort = 0, localPort = 0;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }
};

ssize_t tlsOutcome(Connection& c, int result) {
    switch (SSL_get_error(c.ssl, result)) {
        case SSL_ERROR_WANT_READ:
            c.waitFor = POLLIN;
            return kWait;
        case SSL_ERROR_WANT_WRITE:
            c.waitFor = POLLOUT;
            return kWait;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            return kFailed;
    }
}

// Reads what has arrived: bytes, 0 at the end, kWait (with `waitFor` set) or kFailed.
ssize_t receive(Connection& c, char* data, std::size_t size) {
    if (!c.ssl) {
        for (;;) {
            const ssize_t n = ::recv(c.fd, data, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return kFailed;
            c.waitFor = POLLIN;
            return kWait;
        }
    }
    ERR_clear_error();
    if (!c.handshaken) {
        const int accepted = SSL_accept(c.ssl);
        if (accepted != 1) {
            const ssize_t outcome = tlsOutcome(c, accepted);
            return outcome == 0 ? kFailed : outcome;
        }
        c.handshaken = true;
    }
    const int n = SSL_read(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    return n > 0 ? n : tlsOutcome(c, n);
}

// Writes what it can: bytes written (at least one), kWait or kFailed.
ssize_t transmit(Connection& c, const char* data, std::size_t size) {
    if (!c.ssl) {
        for (;;) {
            const ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL);
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                c.waitFor = POLLOUT;
                return kWait;
            }
            return kFailed;
        }
    }
    ERR_clear_error();
    const int n = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (n > 0) return n;
    const ssize_t outcome = tlsOutcome(c, n);
    return outcome == kWait ? kWait : kFailed;
}

// Waits until the socket is ready for `events`, at most `timeoutMs`; false on timeout.
bool await(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// A connection as the HTTP library's request code sees it on a worker: first the bytes
// the accepting thread has read, then the socket, every wait bounded by the timeouts.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(Connection& c, int readTimeoutMs, int writeTimeoutMs)
        : c_(c), readMs_(readTimeoutMs), writeMs_(writeTimeoutMs) {}

    bool is_readable() const override {
        return c_.consumed < c_.in.size() || (c_.ssl && SSL_pending(c_.ssl) > 0) ||
               await(c_.fd, POLLIN, readMs_);
    }
    bool is_writable() const override { return await(c_.fd, POLLOUT, writeMs_); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (c_.consumed == c_.in.size()) {
            c_.in.clear();
            c_.consumed = 0;
            char chunk[16384];
            for (;;) {
                const ssize_t n = receive(c_, chunk, sizeof chunk);
                if (n > 0) {
                    c_.in.assign(chunk, static_cast<std::size_t>(n));
                    break;
                }
                if (n == 0) return 0;
                if (n == kFailed || !await(c_.fd, c_.waitFor, readMs_)) return -1;
            }
        }
        const std::size_t n = std::min(size, c_.in.size() - c_.consumed);
        std::memcpy(ptr, c_.in.data() + c_.consumed, n);
        c_.consumed += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (size == 0) return 0;
        for (;;) {
            const ssize_t n = transmit(c_, ptr, size);
            if (n > 0) return n;
            if (n == kFailed || !await(c_.fd, c_.waitFor, writeMs_)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.remoteIp;
        port = c_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.localIp;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

  private:
    Connection& c_;
    int readMs_, writeMs_;
};

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

void addressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

const char* statusText(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

// The method and the path (without the query) of a request line, "-" for what is missing.
std::pair<std::string, std::string> methodAndPath(std::string_view requestLine) {
    const std::size_t space = requestLine.find(' ');
    std::string method(requestLine.substr(0, space)), path;
    if (space != std::string_view::npos) {
        const std::string_view target = requestLine.substr(space + 1);
        path = target.substr(0, std::min(target.find(' '), target.find('?')));
    }
    return {method.empty() ? "-" : method, path.empty() ? "-" : path};
}

// The library's request code, open to the workers, which hand it one request at a time.
class RequestEngine : public httplib::Server {
  public:
    using httplib::Server::process_request;
};

}  // namespace

class CollectorServer::Impl {
  public:
    Impl(PulseStore& store, const CollectorConfig& config, Options options)
        : store_(store), api_(store), config_(config), options_(std::move(options)) {
        if (options_.tlsCert || options_.tlsKey) {
            if (!options_.tlsCert || !options_.tlsKey) {
                throw std::runtime_error("--tls-cert and --tls-key go together");
            }
            tls_ = SSL_CTX_new(TLS_server_method());
            if (!tls_) throw std::runtime_error("TLS is unavailable");
            SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
            SSL_CTX_set_options(tls_, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
            SSL_CTX_set_mode(tls_,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            if (SSL_CTX_use_certificate_chain_file(tls_, options_.tlsCert->c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(tls_, options_.tlsKey->c_str(), SSL_FILETYPE_PEM) !=
                    1 ||
                SSL_CTX_check_private_key(tls_) != 1) {
                ERR_clear_error();
                SSL_CTX_free(tls_);
                throw std::runtime_error("the TLS certificate or key is unusable");
            }
        }
        headDeadline_ =
            std::chrono::seconds(std::min(options_.headDeadlineSeconds, options_.timeoutSeconds));
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) {
            if (tls_) SSL_CTX_free(tls_);
            throw std::runtime_error("no eventfd");
        }

        server_.set_payload_max_length(options_.maxBodyBytes);
        server_.set_keep_alive_timeout(headDeadline_.count());
        server_.set_keep_alive_max_count(kRequestsPerConnection);

        server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            tRequestStart = Clock::now();
            tOutcome.clear();
            tBodyBytes = 0;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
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
            // What is left of a refused request may still be on the way.
            tCloseAfter = req.method.empty() || res.status == 408 || res.status == 413 ||
                          res.status == 414 || res.get_header_value("Connection") == "close";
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
            server_.Post(pattern, [limit, deadline, handler](const httplib::Request& req,
                                                             httplib::Response& res,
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
        server_.Get(R"(/share/api/[^/]+/?)", share);

        server_.Get(R"(/api/v1(/.*)?)",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        if (!admitted(req, res, false)) return;
                        CollectorApi::Params params(req.params.begin(), req.params.end());
                        params.erase("token");
                        const auto answer = api_.handle(req.path.substr(7), params);
                        res.status = answer.status;
                        res.set_header("Cache-Control", "no-store");
                        res.set_content(answer.body, answer.contentType);
                        if (answer.status != 200)
                            tOutcome = Json::parse(answer.body).value("error", "");
                    });
        server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            if (!admitted(req, res, true)) return;
            res.set_header("Cache-Control", "no-store");
            res.set_content(kDashboardPage, "text/html; charset=utf-8");
        });
        server_.Get(
            R"(/assets/(uPlot\.iife\.min\.js|uPlot\.min\.css))",
            [this](const httplib::Request& req, httplib::Response& res) {
                const std::string name = req.matches[1];
                std::string body;
                if (options_.chartsDir) {
                    std::ifstream file(*options_.chartsDir / name, std::ios::binary);
                    body.assign(std::istreambuf_iterator<char>(file), {});
                }
                if (body.empty()) {
                    refuse(
                        res, 404,
                        "no chart library at " + (options_.chartsDir ? options_.chartsDir->string()
                                                                     : std::string("(none)")));
                    return;
                }
                res.set_header("Cache-Control", "max-age=3600");
                res.set_content(body, name.ends_with(".js") ? "text/javascript" : "text/css");
            });
    }

    // Whether a request may read the API or the dashboard; when not, answers 401 (a page
    // with a form that keeps the token in a cookie, for the dashboard) or 403.
    bool admitted(const httplib::Request& req, httplib::Response& res, bool page) const {
        if (!options_.dashboardToken) {
            if (isLoopback(req.remote_addr)) return true;
            res.status = 403;
            tOutcome = "not a loopback client and no --dashboard-token";
            res.set_content(page ? std::string("Forbidden: the dashboard answers only this "
                                               "machine unless a token is set.\n")
                                 : Json{{"error", tOutcome}}.dump(),
                            page ? "text/plain" : "application/json");
            return false;
        }
        std::vector<std::string> offered;
        const std::string authorization = req.get_header_value("Authorization");
        if (authorization.rfind("Bearer ", 0) == 0) offered.push_back(authorization.substr(7));
        if (req.has_param("token")) offered.push_back(req.get_param_value("token"));
        const std::string cookies = req.get_header_value("Cookie");
        for (std::size_t at = 0; at < cookies.size();) {
            const std::size_t end = std::min(cookies.find(';', at), cookies.size());
            const std::string_view cookie = trimmed(std::string_view(cookies).substr(at, end - at));
            if (cookie.rfind("pulse_token=", 0) == 0) {
                const auto value = platform::URL::percentUnescape(std::string(cookie.substr(12)));
                offered.push_back(value ? *value : std::string(cookie.substr(12)));
            }
            at = end + 1;
        }
        for (const std::string& token : offered) {
            if (sameSecret(token, *options_.dashboardToken)) return true;
        }
        res.status = 401;
        tOutcome = offered.empty() ? "no dashboard token" : "wrong dashboard token";
        res.set_header("WWW-Authenticate", "Bearer");
        res.set_header("Cache-Control", "no-store");
        if (page) {
            res.set_content(kLoginPage, "text/html; charset=utf-8");
        } else {
            res.set_content(Json{{"error", tOutcome}}.dump(), "application/json");
        }
        return false;
    }

    static bool isLoopback(const std::string& ip) {
        return ip.rfind("127.", 0) == 0 || ip == "::1" || ip.rfind("::ffff:127.", 0) == 0;
    }

    // Compares in a time that does not tell how much of the token was right.
    static bool sameSecret(const std::string& offered, const std::string& secret) {
        unsigned char diff = offered.size() == secret.size() ? 0 : 1;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            diff |= static_cast<unsigned char>(offered[i] ^ secret[i % secret.size()]);
        }
        return diff == 0 && !secret.empty();
    }

    ~Impl() {
        if (listener_ >= 0) ::close(listener_);
        ::close(wake_);
        if (tls_) SSL_CTX_free(tls_);
    }

    int bind() {
        const std::string where = options_.host + ":" + std::to_string(options_.port);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int lookup = ::getaddrinfo(options_.host.c_str(),
                                         std::to_string(options_.port).c_str(), &hints, &found);
        if (lookup != 0) {
            throw std::runtime_error("cannot listen on " + where + ": " + gai_strerror(lookup));
        }
        std::string failure = "no address";
        for (addrinfo* a = found; a && listener_ < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                failure = std::strerror(errno);
                continue;
            }
            // A restart may take the port over from its own closed connections, but never
            // from a socket that still listens (no SO_REUSEPORT).
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
                listener_ = fd;
            } else {
                failure = std::strerror(errno);
                ::close(fd);
            }
        }
        ::freeaddrinfo(found);
        if (listener_ < 0) throw std::runtime_error("cannot listen on " + where + ": " + failure);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        std::string ip;
        int port = options_.port;
        addressOf(address, length, ip, port);
        return port;
    }

    void run() {
        if (!stopping_ && listener_ >= 0) {
            pool_ = std::make_unique<httplib::ThreadPool>(options_.workers);
            serve();
        }
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        if (pool_) pool_->shutdown();  // the requests in flight finish
        std::lock_guard lock(returnedMutex_);
        returned_.clear();
    }

    void stop() {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }

  private:
    using ConnectionPtr = std::unique_ptr<Connection>;

    // The accepting thread: takes connections, reads their heads, hands complete ones to
    // the workers and writes the answers it gives itself. Returns once stopping.
    void serve() {
        std::vector<ConnectionPtr> waiting;
        std::vector<pollfd> polled;
        for (;;) {
            if (stopping_) {
                // Requests begun are finished (each within its deadlines); no new one starts.
                if (listener_ >= 0) ::close(listener_);
                listener_ = -1;
                std::erase_if(waiting, [](const ConnectionPtr& c) {
                    return c->state == Connection::State::Linger ||
                           (c->state == Connection::State::Head && c->in.empty() && c->lines == 0);
                });
                if (waiting.empty()) return;
            }
            auto now = Clock::now();
            std::vector<ConnectionPtr> returned;
            {
                std::lock_guard lock(returnedMutex_);
                returned.swap(returned_);
            }
            for (auto& c : returned) {
                // A connection handed back may hold its next request already.
                const bool ready = !c->in.empty() || (c->ssl && SSL_pending(c->ssl) > 0);
                if (c->state == Connection::State::Head && ready && !advanceHead(c, now)) {
                    continue;
                }
                waiting.push_back(std::move(c));
            }

            polled.assign({{wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
            Clock::time_point next = Clock::time_point::max();
            for (const auto& c : waiting) {
                polled.push_back({c->fd, c->waitFor, 0});
                next = std::min(next, c->deadline);
            }
            int timeoutMs = -1;
            if (next != Clock::time_point::max()) {
                timeoutMs = static_cast<int>(std::clamp<std::int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 60000));
            }
            if (::poll(polled.data(), polled.size(), timeoutMs) < 0 && errno != EINTR) break;
            if (polled[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
            }
            now = Clock::now();
            std::vector<ConnectionPtr> kept;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                auto& c = waiting[i];
                if (polled[i + 2].revents && !step(c, now)) continue;
                if (c && now >= c->deadline && !expire(c, now)) continue;
                if (c) kept.push_back(std::move(c));
            }
            waiting = std::move(kept);
            if (polled[1].revents) accept(waiting, now);
        }
    }

    void accept(std::vector<ConnectionPtr>& waiting, Clock::time_point now) {
        for (int taken = 0; taken < 64; ++taken) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: the connection waiting longest makes room.
                if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                    dropLongestWaiting(waiting);
                    continue;
                }
                return;
            }
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            addressOf(address, length, c->remoteIp, c->remotePort);
            sockaddr_storage local{};
            socklen_t localLength = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
                addressOf(local, localLength, c->localIp, c->localPort);
            }
            // The head and the body of an answer go out in two writes; without this a client
            // that keeps its connection waits for its delayed acknowledgement (about 40 ms).
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (tls_) {
                c->ssl = SSL_new(tls_);
                if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) continue;
            }
            waitForHead(*c, now);
            if (waiting.size() >= options_.maxWaitingConnections) dropLongestWaiting(waiting);
            waiting.push_back(std::move(c));
        }
    }

    void dropLongestWaiting(std::vector<ConnectionPtr>& waiting) {
        const auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                             [](const ConnectionPtr& a, const ConnectionPtr& b) {
                                                 return a->waitingSince < b->waitingSince;
                                             });
        waiting.erase(oldest);
    }

    void waitForHead(Connection& c, Clock::time_point now) {
        c.state = Connection::State::Head;
        c.waitFor = POLLIN;
        c.scanned = c.lines = c.headEnd = 0;
        c.waitingSince = now;
        c.deadline = now + headDeadline_;
    }

    // The connection was ready: goes on with it. False when it is gone (closed, or on a
    // worker); `c` is then empty.
    bool step(ConnectionPtr& c, Clock::time_point now) {
        switch (c->state) {
            case Connection::State::Head:
                return advanceHead(c, now);
            case Connection::State::Body:
                return advanceBody(c, now);
            case Connection::State::Flush:
                return flush(c, now);
            case Connection::State::Linger:
                return linger(c);
        }
        return false;
    }

    // Reads what has come of the head; a complete head is checked and handed to a worker.
    bool advanceHead(ConnectionPtr& c, Clock::time_point now) {
        for (;;) {
            switch (scanHead(*c)) {
                case HeadScan::Partial:
                    break;
                case HeadScan::Complete:
                    return dispatch(c, now);
                case HeadScan::TooLarge:
                    return answer(
                        c, now, 431,
                        "request head over " + std::to_string(options_.maxHeadBytes) + " bytes");
                case HeadScan::TooManyLines:
                    return answer(
                        c, now, 431,
                        "more than " + std::to_string(options_.maxHeaderLines) + " header lines");
            }
            char chunk[16384];
            const ssize_t n = receive(*c, chunk, sizeof chunk);
            if (n == kWait) return true;
            if (n <= 0) {
                c.reset();
                return false;
            }
            c->in.append(chunk, static_cast<std::size_t>(n));
        }
    }

    enum class HeadScan { Partial, Complete, TooLarge, TooManyLines };

    HeadScan scanHead(Connection& c) {
        for (std::size_t end; (end = c.in.find('\n', c.scanned)) != std::string::npos;) {
            // Lines end in CR LF; the library skips a line that ends in LF alone.
            const bool empty = end == c.scanned + 1 && c.in[c.scanned] == '\r';
            if (empty && c.lines == 0) {
                // Line ends between requests are not part of the next one.
                c.in.erase(0, end + 1);
                c.scanned = 0;
                continue;
            }
            c.scanned = end + 1;
            if (empty) {
                c.headEnd = end + 1;
                return c.headEnd > options_.maxHeadBytes ? HeadScan::TooLarge : HeadScan::Complete;
            }
            if (++c.lines > options_.maxHeaderLines + 1) return HeadScan::TooManyLines;
        }
        return c.in.size() > options_.maxHeadBytes ? HeadScan::TooLarge : HeadScan::Partial;
    }

    // The body limit of a path (its handler's).
    std::size_t bodyLimit(std::string_view path) const {
        return path == "/app_logs" ? options_.maxBodyBytes : kMaxRequestJsonBytes;
    }

    // A complete head: what the library must not see is answered here, the rest goes to a
    // worker.
    bool dispatch(ConnectionPtr& c, Clock::time_point now) {
        const std::string_view head(c->in.data(), c->headEnd);
        std::size_t lineStart = 0;
        std::string_view requestLine;
        std::size_t lengths = 0;
        std::optional<std::uint64_t> length;
        bool badLength = false, badName = false, transferEncoding = false, expectContinue = false;
        std::vector<std::pair<std::size_t, std::size_t>> expectLines;  // offset, length
        while (lineStart < head.size()) {
            const std::size_t end = head.find('\n', lineStart);
            std::string_view line = head.substr(lineStart, end - lineStart);
            const std::size_t offset = lineStart;
            lineStart = end + 1;
            const bool crlf = !line.empty() && line.back() == '\r';
            if (crlf) line.remove_suffix(1);
            if (requestLine.empty()) {
                requestLine = line;
                continue;
            }
            if (line.empty() && crlf) break;
            if (!crlf) continue;  // skipped by the library too
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') continue;
            const std::string_view name = line.substr(0, colon);
            if (trimmed(name).size() != name.size()) badName = true;
            const std::string key = lowered(name);
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (key == "content-length") {
                ++lengths;
                std::uint64_t parsed = 0;
                const auto [rest, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), parsed);
                if (value.empty() || ec != std::errc() || rest != value.data() + value.size()) {
                    badLength = true;
                } else {
                    length = parsed;
                }
            } else if (key == "transfer-encoding") {
                transferEncoding = true;
            } else if (key == "expect") {
                expectContinue = expectContinue || lowered(value) == "100-continue";
                expectLines.emplace_back(offset, lineStart - offset);
            }
        }
        const std::string path = methodAndPath(requestLine).second;
        const auto refuseHere = [&](int status, const std::string& reason) {
            return answer(c, now, status, reason);
        };
        if (badName) return refuseHere(400, "white space before a header's colon");
        if (lengths > 1) return refuseHere(400, "more than one Content-Length header");
        if (badLength) return refuseHere(400, "Content-Length is not a number");
        if (lengths && transferEncoding)
            return refuseHere(400, "Content-Length beside Transfer-Encoding");
        if (expectContinue && length && *length > bodyLimit(path))
            return refuseHere(413, "body over " + std::to_string(bodyLimit(path)) + " bytes");

        // A request without a length has no body; the library would read one to the end.
        if (!lengths && !transferEncoding) {
            c->in.insert(c->headEnd - 2, "Content-Length: 0\r\n");
            c->headEnd += 19;
        }
        if (length && *length > 0 && *length <= kLoopBodyBytes && !transferEncoding) {
            if (expectContinue) {
                // The go-ahead is given here; the library must not give it again.
                for (auto e = expectLines.rbegin(); e != expectLines.rend(); ++e) {
                    c->in.erase(e->first, e->second);
                    c->headEnd -= e->second;
                }
                c->out = "HTTP/1.1 100 Continue\r\n\r\n";
            }
            c->state = Connection::State::Body;
            c->bodyEnd = c->headEnd + *length;
            c->bodyStarted = c->lastByte = now;
            c->deadline = bodyDeadline(*c);
            return advanceBody(c, now);
        }
        return handOver(c);
    }

    // Reads the body of a request; once it is all there, a worker takes the request.
    bool advanceBody(ConnectionPtr& c, Clock::time_point now) {
        if (const Sent sent = sendPending(c); sent != Sent::All) return sent == Sent::Wait;
        while (c->in.size() < c->bodyEnd) {
            char chunk[16384];
            const ssize_t n = receive(*c, chunk, std::min(sizeof chunk, c->bodyEnd - c->in.size()));
            if (n == kWait) {
                c->deadline = bodyDeadline(*c);
                return true;
            }
            if (n <= 0) {
                c.reset();
                return false;
            }
            c->in.append(chunk, static_cast<std::size_t>(n));
            c->lastByte = now;
        }
        return handOver(c);
    }

    // A body must be complete within its deadline, and be sent without a pause of the
    // timeout.
    Clock::time_point bodyDeadline(const Connection& c) const {
        return std::min(c.bodyStarted + std::chrono::seconds(options_.bodyDeadlineSeconds),
                        c.lastByte + std::chrono::seconds(options_.timeoutSeconds));
    }

    bool handOver(ConnectionPtr& c) {
        Connection* handed = c.release();
        pool_->enqueue([this, handed] { work(ConnectionPtr(handed)); });
        return false;
    }

    // On a worker: one request, then the connection goes back to wait for its next head,
    // or is closed.
    void work(ConnectionPtr c) {
        ConnectionStream stream(*c, options_.timeoutSeconds * 1000, options_.timeoutSeconds * 1000);
        tCloseAfter = false;
        bool closed = false;
        const bool last = stopping_ || ++c->requests >= kRequestsPerConnection;
        const bool answered = server_.process_request(stream, last, closed, nullptr);
        c->in.erase(0, c->consumed);
        c->consumed = 0;
        const auto now = Clock::now();
        if (!answered) return;  // the client went away
        if (closed || last || tCloseAfter) {
            if (stopping_) {
                endOutput(*c);
                return;
            }
            startLinger(*c, now);
        } else {
            waitForHead(*c, now);
        }
        if (stopping_) return;
        std::lock_guard lock(returnedMutex_);
        returned_.push_back(std::move(c));
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }

    // An answer given on the accepting thread; the connection is closed after it.
    bool answer(ConnectionPtr& c, Clock::time_point now, int status, const std::string& reason) {
        const double ms = std::chrono::duration<double, std::milli>(now - c->waitingSince).count();
        const std::size_t lineEnd = c->in.find('\n');
        const auto [method, path] = methodAndPath(lineEnd == std::string::npos
                                                      ? std::string_view()
                                                      : std::string_view(c->in).substr(0, lineEnd));
        platform::logf("pulse-collector: %@ %@ %@ %d 0 bytes %.1f ms: %@", c->remoteIp, method,
                       path, status, ms, reason);
        const std::string body = reason + "\n";
        c->out = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                 "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
        c->state = Connection::State::Flush;
        c->deadline = now + std::chrono::seconds(options_.timeoutSeconds);
        return flush(c, now);
    }

    // What sendPending() managed: all of `out`, part of it before the socket filled up, or
    // nothing more because the connection broke (and was dropped).
    enum class Sent { All, Wait, Closed };
    Sent sendPending(ConnectionPtr& c) {
        while (!c->out.empty()) {
            const ssize_t n = transmit(*c, c->out.data(), c->out.size());
            if (n == kWait) return Sent::Wait;
            if (n < 0) {
                c.reset();
                return Sent::Closed;
            }
            c->out.erase(0, static_cast<std::size_t>(n));
        }
        return Sent::All;
    }

    bool flush(ConnectionPtr& c, Clock::time_point now) {
        if (const Sent sent = sendPending(c); sent != Sent::All) return sent == Sent::Wait;
        startLinger(*c, now);
        return linger(c);
    }

    // Says the answer is all, then reads and drops what the client still sends until it
    // closes too, kLinger passes or kLingerBytes came.
    static void endOutput(Connection& c) {
        if (c.ssl && c.handshaken) {
            ERR_clear_error();
            SSL_shutdown(c.ssl);
        }
        ::shutdown(c.fd, SHUT_WR);
    }
    static void startLinger(Connection& c, Clock::time_point now) {
        endOutput(c);
        c.state = Connection::State::Linger;
        c.waitFor = POLLIN;
        c.lingered = 0;
        c.deadline = now + kLinger;
    }
    static bool linger(ConnectionPtr& c) {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            c->lingered += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0 || c->lingered > kLingerBytes) {
                c.reset();
                return false;
            }
        }
    }

    // The connection's deadline passed.
    bool expire(ConnectionPtr& c, Clock::time_point now) {
        if (c->state == Connection::State::Head && (!c->in.empty() || c->lines > 0)) {
            return answer(
                c, now, 408,
                "request head not sent within " + std::to_string(headDeadline_.count()) + " s");
        }
        if (c->state == Connection::State::Body &&
            now >= c->bodyStarted + std::chrono::seconds(options_.bodyDeadlineSeconds)) {
            return answer(
                c, now, 408,
                "body not sent within " + std::to_string(options_.bodyDeadlineSeconds) + " s");
        }
        // Nothing of a request came, the client paused too long, or the answer is out.
        c.reset();
        return false;
    }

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
            tOutcome = (outcome == PulseStore::Outcome::Stored ? "stored " : "already stored ") +
                       *envelope.envelope.guid();
        } catch (const PulseStore::Unavailable& e) {
            // The reason (which names the database server) goes to the log only.
            res.set_header("Retry-After", "30");
            refuse(res, 503, "storage unavailable, send again later");
            tOutcome = std::string("storage unavailable: ") + e.what();
            return;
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

    PulseStore& store_;
    CollectorApi api_;
    const CollectorConfig& config_;
    Options options_;
    RequestEngine server_;
    SSL_CTX* tls_ = nullptr;
    std::chrono::seconds headDeadline_{10};
    int listener_ = -1;
    int wake_ = -1;
    std::unique_ptr<httplib::ThreadPool> pool_;
    std::mutex returnedMutex_;
    std::vector<ConnectionPtr> returned_;
    std::atomic<bool> stopping_{false};
};

CollectorServer::CollectorServer(PulseStore& store, const CollectorConfig& config, Options options)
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
