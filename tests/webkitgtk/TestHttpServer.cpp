/*
 * Serves HTTP on a port the system picks on the loopback interface, answering each connection on
 * its own worker thread. The constructor binds to port 0, reads the chosen port back, and starts
 * the accept thread. For each connection, the accept thread adds a worker. A worker reads the
 * request headers, records the path's count and headers under the mutex, writes one response and
 * closes the socket. stop wakes the blocked accept by closing the listening socket, then joins the
 * accept thread and then all workers.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace {

std::string lower(std::string s) {
    // Each byte goes through unsigned char so tolower always gets a value it accepts, even for
    // bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// send may write only part of the text, so it loops. On an error or a closed peer it gives up
// quietly. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
void sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string contentType(const std::filesystem::path& p) {
    auto ext = p.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "application/javascript";
    return "application/octet-stream";
}

}  // namespace

TestHttpServer::TestHttpServer(std::filesystem::path root) : root_(std::move(root)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays 0, so bind takes any free port, and getsockname below reports which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 32);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stop();
}

void TestHttpServer::stop() {
    // exchange makes stop run once, so the destructor after an explicit stop returns at once.
    if (stopping_.exchange(true)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    acceptThread_.join();
    // The accept thread has already ended, so no worker can be added anymore. The vector is
    // swapped out under the lock and joined without it, because workers take the same mutex to
    // record their request.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int TestHttpServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

std::map<std::string, std::string> TestHttpServer::lastHeaders(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = headers_.find(path);
    return it == headers_.end() ? std::map<std::string, std::string>{} : it->second;
}

void TestHttpServer::acceptLoop() {
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is retried while running. After stop, the closed socket makes accept
        // fail and the loop ends.
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd) {
    std::string request;
    char buf[4096];
    // Only the headers are read; any body is ignored. If the peer closes before the blank line,
    // the request is dropped uncounted.
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        request.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream in(request);
    std::string method, target, version, line;
    in >> method >> target >> version;
    std::getline(in, line);
    std::map<std::string, std::string> headers;
    // getline splits on '\n', so each line keeps its '\r', and the bare "\r" line ends the
    // headers. For example, "Content-Type: text/html\r" is stored as "content-type" → "text/html".
    // A repeated header keeps its last value.
    while (std::getline(in, line) && line != "\r") {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        headers[lower(line.substr(0, colon))] = value;
    }
    // The query is dropped, so "/a.html?x=1" is counted under "/a.html".
    std::string path = target.substr(0, target.find('?'));
    {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        headers_[path] = headers;
    }

    std::string status = "200 OK", type = "text/plain", body = "ok", extra;
    if (path == "/slow") {
        // The delay is at most 100 × 50 ms = 5 s. stopping_ is checked between naps so stop does
        // not wait the full time.
        for (int i = 0; i < 100 && !stopping_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (path == "/redirect") {
        status = "302 Found";
        extra = "Location: /redirected.html\r\n";
        body.clear();
    } else if (!root_.empty() && std::filesystem::is_regular_file(root_ / path.substr(1))) {
        std::ifstream file(root_ / path.substr(1), std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(file), {});
        type = contentType(path);
    } else if (path.ends_with(".html")) {
        type = "text/html";
        body = "<html><body>" + path + "</body></html>";
    }
    // Content-Length comes from the body. With "Connection: close", the socket is closed after the
    // single response.
    sendAll(fd, "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
                    "Connection: close\r\n\r\n" + body);
    ::close(fd);
}
