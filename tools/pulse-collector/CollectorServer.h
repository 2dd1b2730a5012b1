// The collector's HTTP service: a pool of workers answering
//   POST /app_logs                 envelopes: checked, opened, stored, answered with the
//                                  imprint (application/thrift), or 400 and the reason
//   POST /v2/get_update_time       the configuration's time stamp (application/json)
//   POST /v2/check_config_update   the online configuration when it changed
//   GET|POST /share/api/KEY/       share statistics, acknowledged
//   GET /api/v1/...                the query API (CollectorApi.h), JSON or CSV
//   GET /                          the dashboard, a page that reads the query API
//   GET /assets/uPlot.*            the chart library's files the page loads
// The API and the dashboard answer only with the dashboard token (an "Authorization:
// Bearer TOKEN" header, "?token=TOKEN" or the "pulse_token" cookie the 401 page's form
// sets): 401 without it. With no token they answer loopback clients only (others 403).
// Uploads stay open to all.
// with one log line per request. One thread accepts the connections and reads each
// request head (TLS handshake included) and each body of up to 256 KB itself, without
// blocking; only a complete request goes to a worker (a longer body is read there), which
// answers and hands a kept-alive connection back to wait for its next head. A connection
// that sends nothing, or its request slowly, holds no worker. A head past its limits gets
// 431, one not complete within the head deadline 408 (a connection that sent nothing is
// just closed); two Content-Length headers, or one beside Transfer-Encoding, get 400, and
// "Expect: 100-continue" with a length over the path's limit 413. Bodies over the limit
// get 413; a client that stops sending for the timeout is dropped, one whose body trickles
// in past the deadline gets 408, and the workers go on with the next requests.
//
// bind() and run() on one thread (run() blocks); stop() from any other thread lets the
// requests in flight finish, then run() returns.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class CollectorConfig;
class PulseStore;

class CollectorServer {
  public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 8080;  // 0: any free port
        std::optional<std::filesystem::path> tlsCert, tlsKey;
        std::size_t workers = 8;
        std::size_t maxBodyBytes = 8u << 20;
        int timeoutSeconds = 10;
        // A body still arriving after this long is refused with 408.
        int bodyDeadlineSeconds = 60;
        // A request head must be complete this long (at most timeoutSeconds) after the
        // connection opened or the previous answer went out.
        int headDeadlineSeconds = 10;
        // The request line and header lines together, and the header lines alone.
        std::size_t maxHeadBytes = 32u << 10;
        std::size_t maxHeaderLines = 100;
        // Connections waiting for a head; past this the one waiting longest is closed.
        std::size_t maxWaitingConnections = 512;
        // Opens the query API and the dashboard to any client that gives it.
        std::optional<std::string> dashboardToken;
        // Where uPlot.iife.min.js and uPlot.min.css are; without them the dashboard shows
        // its figures without charts.
        std::optional<std::filesystem::path> chartsDir;
    };

    CollectorServer(PulseStore& store, const CollectorConfig& config, Options options);
    ~CollectorServer();
    CollectorServer(const CollectorServer&) = delete;
    CollectorServer& operator=(const CollectorServer&) = delete;

    // Listens (never on a port another socket listens on); returns the port (useful with
    // port 0). Throws std::runtime_error.
    int bind();
    // Serves until stop(). Returns at once when stop() came first.
    void run();
    void stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
