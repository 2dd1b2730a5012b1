// A ClickHouse server of its own for the collector's tests and benchmark: Debian's
// clickhouse-server run in a folder with a config file written here, listening on free
// loopback ports, stopped (SIGTERM, then SIGKILL) and its folder removed when this goes.
// Not part of the collector itself.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "ClickHouseStore.h"

// Owns one child server process (pid_) and its folder (dir_); copying is deleted so only one
// object ever stops the process and removes the folder.
class ClickHouseServer {
  public:
    // The server program, when it is installed.
    static std::optional<std::filesystem::path> program() {
        // The first executable path wins; none gives nullopt.
        for (const char* candidate :
             {"/usr/sbin/clickhouse-server", "/usr/bin/clickhouse-server"}) {
            if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
        }
        return std::nullopt;
    }

    // Starts the server in `dir` (emptied first) and waits until it answers. Throws
    // std::runtime_error when it is not installed or does not come up.
    explicit ClickHouseServer(std::filesystem::path dir) : dir_(std::move(dir)) {
        const auto binary = program();
        if (!binary) throw std::runtime_error("clickhouse-server is not installed");
        // A port found free may be taken before the server binds it: then again.
        for (int attempt = 1;; ++attempt) {
            if (start(*binary)) return;
            if (attempt == 3) {
                throw std::runtime_error("clickhouse-server stopped at start: see " +
                                         (dir_ / "console.log").string());
            }
        }
    }
    // The folder goes only after the process has stopped; errors from removing it are ignored, so
    // the destructor does not throw.
    ~ClickHouseServer() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ClickHouseServer(const ClickHouseServer&) = delete;
    ClickHouseServer& operator=(const ClickHouseServer&) = delete;

    int httpPort() const { return httpPort_; }
    // Always the loopback address and the HTTP port of the current start.
    ClickHouseStore::Address address(const std::string& database) const {
        return {"127.0.0.1", httpPort_, database};
    }
    // Stops the server (idempotent).
    void stop() {
        // pid_ is -1 when no child runs, so a second call, or the destructor after stop(), does
        // nothing.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // SIGTERM first, polled every 20 ms for up to 15 s; then SIGKILL and a blocking waitpid
        // that reaps the child.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    // A loopback port nobody listens on now.
    static int freePort() {
        // The address is zeroed, so its port is 0 and bind lets the kernel pick a free one, which
        // getsockname then reads back.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        // The port was free only while the socket held it; it is closed before the server binds
        // it.
        return ntohs(address.sin_port);
    }

  private:
    // Writes the config with new ports and starts the server; false when it stopped
    // before answering.
    bool start(const std::filesystem::path& binary) {
        // Emptied on every attempt, so a failed try leaves no data behind.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        httpPort_ = freePort();
        const int tcpPort = freePort();
        const std::string d = dir_.string();
        std::ofstream(dir_ / "config.xml") << R"(<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>)" << d
                                           << R"(/server.log</log><errorlog>)" << d
                                           << R"(/error.log</errorlog></logger>
  <http_port>)" << httpPort_ << R"(</http_port>
  <tcp_port>)" << tcpPort << R"(</tcp_port>
  <listen_host>127.0.0.1</listen_host>
  <path>)" << d << R"(/data/</path>
  <tmp_path>)" << d << R"(/tmp/</tmp_path>
  <user_files_path>)" << d << R"(/user_files/</user_files_path>
  <format_schema_path>)" << d << R"(/format_schemas/</format_schema_path>
  <mark_cache_size>67108864</mark_cache_size>
  <uncompressed_cache_size>67108864</uncompressed_cache_size>
  <max_concurrent_queries>100</max_concurrent_queries>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></default></users>
  <profiles><default></default></profiles>
  <quotas><default></default></quotas>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
</yandex>
)";
        // The child writes only to its own copies of these values before exec.
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start clickhouse-server");
        if (pid_ == 0) {
            const std::string log = (dir_ / "console.log").string();
            // The server's stdout goes to console.log, and stderr joins it only when that reopen
            // worked.
            std::FILE* out = std::freopen(log.c_str(), "w", stdout);
            if (out) ::dup2(::fileno(stdout), STDERR_FILENO);
            ::setpgid(0, 0);
            const std::string config = "--config-file=" + (dir_ / "config.xml").string();
            ::execl(binary.c_str(), binary.c_str(), config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polled every 50 ms for up to 60 s.
        while (!answers()) {
            int status = 0;
            // The child exited (it is reaped here), so the caller may try again with new ports.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // The server is stopped before throwing because, when the constructor throws, the
                // destructor does not run.
                stop();
                throw std::runtime_error("clickhouse-server did not answer within 60 s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Whether GET /ping answers "Ok.".
    bool answers() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(httpPort_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        // A two-second receive timeout keeps a server that accepts but never answers from blocking
        // the wait loop.
        timeval timeout{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // HTTP/1.0, so the server closes the connection after its answer and the recv loop
            // ends at 0.
            const std::string request = "GET /ping HTTP/1.0\r\n\r\n";
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size())) {
                char chunk[512];
                for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                    answer.append(chunk, n);
            }
        }
        ::close(fd);
        // A refused connection or a partial send leaves the answer empty, which counts as not
        // answering yet.
        return answer.find("Ok.") != std::string::npos;
    }

    std::filesystem::path dir_;
    // Set anew by each start(), so it belongs to the latest attempt.
    int httpPort_ = 0;
    // The child's id while it runs, -1 otherwise.
    pid_t pid_ = -1;
};
