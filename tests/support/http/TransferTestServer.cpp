/*
 * Runs a cpp-httplib server on a free loopback port, listening on its own thread with an 8-thread
 * worker pool per server. All observations live in a heap State reached through state_, so the
 * reference that handlers capture stays valid until the destructor. Handlers record uploads under
 * the mutex and sink totals in an atomic, and a logger counts every request by method and path;
 * the accessors read them under the same lock. The constructor returns only once the server is
 * running; the destructor raises stopping so endless /slow responses quit, then stops and joins
 * the server and deletes any certificate folder.
 */
#include "support/http/TransferTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A fresh self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir`.
void makeCertificate(const fs::path& dir) {
    // A P-256 key signs its own certificate (issuer set to the subject); version value 2 means
    // X.509 v3, and validity runs from an hour before now to a day after.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen((dir / "cert.pem").c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen((dir / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// matches[1] is the route's digit group; digits too large for uint64 make stoull throw, and the
// size becomes 0.
std::uint64_t sizeFrom(const httplib::Request& req) {
    try {
        return std::stoull(req.matches[1]);
    } catch (...) {
        return 0;
    }
}

// Provides pattern bytes [offset, offset + length) to a sink.
bool writePattern(httplib::DataSink& sink, std::uint64_t offset, std::uint64_t length) {
    // At most 64 KiB goes out per call; the server calls the provider again at the advanced offset
    // for the rest.
    char buffer[65536];
    const std::uint64_t n = std::min<std::uint64_t>(length, sizeof buffer);
    // Bytes depend on the absolute offset, so separate calls join into one continuous pattern;
    // byte 300 is 300 % 251 = 49.
    for (std::uint64_t i = 0; i < n; ++i) buffer[i] = TransferTestServer::patternByte(offset + i);
    return sink.write(buffer, n);
}

}  // namespace

struct TransferTestServer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    fs::path certDir;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    Request lastUpload;
    int uploads = 0;
    std::atomic<std::uint64_t> sinkBytes{0};
    std::map<std::string, int> counts;
};

// Names are compared case-insensitively and the first match in multimap order wins.
std::string TransferTestServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

TransferTestServer::TransferTestServer(bool tls) : state_(std::make_unique<State>()), tls_(tls) {
    State& s = *state_;
    if (tls) {
        // The pid and the object's address keep the folders of concurrent servers, in one process
        // or several, apart.
        s.certDir =
            fs::temp_directory_path() / ("hs-tls-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(s.certDir);
        makeCertificate(s.certDir);
        s.server = std::make_unique<httplib::SSLServer>((s.certDir / "cert.pem").c_str(),
                                                        (s.certDir / "key.pem").c_str());
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    httplib::Server& srv = *s.server;
    srv.new_task_queue = [] { return new httplib::ThreadPool(8); };
    // The limit is lifted so large uploads reach the handlers instead of being refused.
    srv.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    srv.set_keep_alive_timeout(1);  // so stopping does not wait long for idle connections
    // The logger runs on a worker thread for each request; req.path holds no query, so
    // "/upload?status=500" counts as "POST /upload" while "/bytes/10" and "/bytes/20" count apart.
    srv.set_logger([&s](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(s.mutex);
        ++s.counts[req.method + " " + req.path];
    });

    srv.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello world", "text/plain");
    });
    srv.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::uint64_t size = sizeFrom(req);
        res.set_content_provider(
            size, "application/octet-stream",
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return writePattern(sink, offset, length);
            });
    });
    auto chunked = [](const httplib::Request& req, httplib::Response& res) {
        const std::uint64_t size = sizeFrom(req);
        // HEAD requests reach these Get handlers; on /headlength they get only a Content-Length
        // header and no body.
        if (req.method == "HEAD" && req.path.starts_with("/headlength/")) {
            res.set_header("Content-Length", std::to_string(size));
            return;
        }
        res.set_chunked_content_provider("application/octet-stream",
                                         [size](std::size_t offset, httplib::DataSink& sink) {
                                             // Ending at offset >= size closes the chunked stream;
                                             // size 0 ends it on the first call.
                                             if (offset >= size) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // The remaining size - offset bounds the write, and
                                             // writePattern caps it at 64 KiB.
                                             return writePattern(sink, offset, size - offset);
                                         });
    };
    srv.Get(R"(/chunked/(\d+))", chunked);
    srv.Get(R"(/headlength/(\d+))", chunked);
    srv.Get("/notfound", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nope", "text/plain");
    });
    srv.Get("/redirect",
            [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    srv.Get("/slow", [&s](const httplib::Request&, httplib::Response& res) {
        // 1 << 40 bytes (1 TiB) are announced but only 1024 are written per 20 ms call; returning
        // false once stopping is set lets the destructor's stop end the transfer.
        res.set_content_provider(std::uint64_t{1} << 40, "application/octet-stream",
                                 [&s](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (s.stopping) return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return writePattern(sink, offset, 1024);
                                 });
    });
    srv.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The first call writes 10 bytes; the next arrives at offset
                                     // 10 and fails, leaving the response 990 bytes short.
                                     if (offset > 0) return false;  // closes the connection
                                     return writePattern(sink, 0, 10);
                                 });
    });

    auto upload = [&s](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& file) {
                    r.parts.push_back({file.name, file.filename, file.content_type, ""});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    r.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&](const char* data, std::size_t length) {
                r.body.append(data, length);
                return true;
            });
        }
        {
            std::lock_guard lock(s.mutex);
            // Only the latest upload is kept; uploads counts all of them.
            s.lastUpload = std::move(r);
            ++s.uploads;
        }
        // The status is chosen after recording, so rejected uploads are still recorded and
        // counted; "?status=500" answers 500 with "server says no".
        if (req.has_param("status")) {
            res.status = std::stoi(req.get_param_value("status"));
            res.set_content("server says no", "text/plain");
            return;
        }
        res.set_header("X-Test", "yes");
        res.set_content("uploaded", "text/plain");
    };
    srv.Post("/upload", upload);
    srv.Put("/upload", upload);
    srv.Post("/sink", [&s](const httplib::Request&, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        std::uint64_t count = 0;
        reader([&](const char*, std::size_t length) {
            count += length;
            return true;
        });
        // The atomic adds this request's count without the mutex, so totals accumulate across
        // requests.
        s.sinkBytes += count;
        res.set_content(std::to_string(count), "text/plain");
    });

    // Binding before the thread starts fixes port_ before the constructor returns, so url() is
    // usable at once.
    port_ = srv.bind_to_any_port("127.0.0.1");
    // The constructor spins until the server reports running, so a test's first request does not
    // race its start.
    s.thread = std::thread([&srv] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::yield();
}

TransferTestServer::~TransferTestServer() {
    // stopping is set before stop() so /slow providers return false instead of writing forever.
    state_->stopping = true;
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
    // The certificate folder exists only when TLS was requested.
    if (!state_->certDir.empty()) fs::remove_all(state_->certDir);
}

std::string TransferTestServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

TransferTestServer::Request TransferTestServer::lastUpload() const {
    std::lock_guard lock(state_->mutex);
    // A copy is returned under the lock, so the caller can read it while handlers replace the
    // original.
    return state_->lastUpload;
}

int TransferTestServer::uploadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->uploads;
}

std::uint64_t TransferTestServer::sinkBytes() const {
    return state_->sinkBytes.load();
}

int TransferTestServer::requestCount(const std::string& method, const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->counts.find(method + " " + path);
    // The key has the logger's form "METHOD path"; a pair never seen gives 0.
    return it == state_->counts.end() ? 0 : it->second;
}
