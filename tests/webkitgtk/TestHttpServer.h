// A tiny HTTP/1.1 server on 127.0.0.1 for the web view's tests: counts the requests per
// path, serves files from a folder, and has a few fixed paths ("/slow" answers after
// five seconds, "/redirect" sends the client to "/redirected.html").
//
// It runs on its own threads; counts may be read from any thread. Stopping (or
// destroying) it closes the port and waits for its threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
  public:
    explicit TestHttpServer(std::filesystem::path root = {});
    ~TestHttpServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    int count(const std::string& path) const;
    // Request headers of the last request to the path (names lower-cased).
    std::map<std::string, std::string> lastHeaders(const std::string& path) const;
    void stop();

  private:
    void acceptLoop();
    void serve(int fd);

    std::filesystem::path root_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::map<std::string, std::string>> headers_;
};
