// The collector's HTTP service: a pool of workers answering
//   POST /app_logs                 envelopes: checked, opened, stored, answered with the
//                                  imprint (application/thrift), or 400 and the reason
//   POST /v2/get_update_time       the configuration's time stamp (application/json)
//   POST /v2/check_config_update   the online configuration when it changed
//   GET|POST /share/api/KEY/       share statistics, acknowledged
// with one log line per request. Bodies over the limit get 413; a client that stops
// sending for the timeout is dropped, one whose body trickles in past the deadline gets
// 408, and the workers go on with the next requests.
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
class CollectorStore;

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
    };

    CollectorServer(CollectorStore& store, const CollectorConfig& config, Options options);
    ~CollectorServer();
    CollectorServer(const CollectorServer&) = delete;
    CollectorServer& operator=(const CollectorServer&) = delete;

    // Listens; returns the port (useful with port 0). Throws std::runtime_error.
    int bind();
    // Serves until stop(). Returns at once when stop() came first.
    void run();
    void stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
