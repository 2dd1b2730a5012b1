// An HTTP (or HTTPS, with a self-signed certificate made when it starts) server on
// 127.0.0.1 for the transfer tests and benchmarks. Fixed paths:
//   GET  /hello            "hello world" (text/plain)
//   GET  /bytes/N          N pattern bytes (byte i is i % 251) with a Content-Length
//   GET  /chunked/N        the same bytes without a length (chunked)
//   GET  /headlength/N     the same bytes without a length, but HEAD tells the length
//   GET  /notfound         404 with the body "nope"
//   GET  /redirect         302 to /hello
//   GET  /slow             1 TiB announced, 1 KiB sent every 20 ms
//   GET  /drop             claims 1000 bytes, sends 10 and closes the connection
//   POST /upload (any method) records the request (multipart parts are parsed) and
//                          answers 200 "uploaded" with "X-Test: yes"; "?status=N" answers
//                          N with "server says no"
//   POST /sink             counts the body without keeping it; answers the count
// It runs on its own threads; the recorded request may be read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TransferTestServer {
  public:
    struct Part {
        std::string name, filename, contentType, content;
    };
    struct Request {
        std::string method, path;
        std::multimap<std::string, std::string> headers;    // names as sent
        std::vector<Part> parts;                            // multipart/form-data only
        std::string body;                                   // any other body
        std::string header(const std::string& name) const;  // "" when absent
    };

    explicit TransferTestServer(bool tls = false);
    ~TransferTestServer();
    TransferTestServer(const TransferTestServer&) = delete;
    TransferTestServer& operator=(const TransferTestServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The last request to /upload and its count; the bytes /sink has received.
    Request lastUpload() const;
    int uploadCount() const;
    std::uint64_t sinkBytes() const;
    int requestCount(const std::string& method, const std::string& path) const;

    static char patternByte(std::uint64_t index) { return static_cast<char>(index % 251); }

  private:
    struct State;
    std::unique_ptr<State> state_;
    int port_ = 0;
    bool tls_ = false;
};
