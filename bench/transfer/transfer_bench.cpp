// Downloads and uploads of 1 GB over loopback, through the transfer plugin (with the
// bridge delivering its progress to a scripted page), through the HTTP client alone,
// and with the curl program, alternating within each round. The server runs in a child
// process. Prints MB/s per way (the best round), the ratios to curl and the peak RSS.
//
//   bench_transfer [--mb N] [--rounds N] [--only download|upload] [--way plugin|client|curl]
//                              (defaults: 1024 MB, 2 rounds, both directions, all three ways)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "platform/http/HttpClient.h"
#include "plugins/file-transfer/HSFileTransfer.h"
#include "plugins/file/HSFile.h"
#include "support/bridge/TestHost.h"
#include "support/http/TransferTestServer.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// ru_maxrss is the high-water mark of resident memory, in KiB on Linux. It never drops, so reading
// it at the end covers the whole run.
long peakRssKiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Reads the current resident size from the "VmRSS:" line. atol skips the spaces after the label
// and stops at " kB". The result is 0 if the line is missing or the file cannot be read.
long currentRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The time is taken whether or not `run` succeeds. The caller checks `ok` before using it.
double seconds(const std::function<bool()>& run, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs curl with the arguments; true on exit status 0. Its peak RSS goes to `rssKiB`.
bool runCurl(const std::vector<std::string>& args, long& rssKiB) {
    // In the child, argv[0] is "curl" and execvp looks it up on PATH. If exec fails, _exit(127)
    // leaves the child without running the parent's atexit handlers or stream flushes, and the
    // nonzero status makes the run count as failed.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("curl"));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("curl", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the reaped child's own rusage, so ru_maxrss here is curl's peak alone. rssKiB
    // keeps the largest across every curl run.
    wait4(pid, &status, 0, &usage);
    rssKiB = std::max(rssKiB, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The test server in a child process; its port comes back through a pipe.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    ServerProcess() {
        int fds[2];
        // The server is built in the child, after fork. Its listening port reaches the parent as a
        // raw int through this pipe.
        if (pipe(fds) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            TransferTestServer server;
            const int p = server.port();
            if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
            close(fds[1]);
            // The child sleeps until the destructor's SIGTERM ends it by default action, so its
            // server lives as long as this object.
            pause();
            _exit(0);
        }
        close(fds[1]);
        // Blocks until the child has a listening server. Without the port the benchmark cannot go
        // on, so a short read aborts.
        if (read(fds[0], &port, sizeof port) != sizeof port) std::abort();
        close(fds[0]);
    }
    ~ServerProcess() {
        // waitpid reaps the child so no zombie outlives the benchmark.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// The plugin behind a scripted page; one call at a time, waiting on the main loop.
class PluginRunner {
  public:
    PluginRunner() {
        // Downloads land only inside the app's file systems, which the file plugin names.
        host_.registerPlugin(std::make_unique<HSFile>(host_.webView()), "HSFile", "File");
        // The returned pointer is cast on the assumption that registerPlugin returns the instance
        // it was given.
        plugin_ = static_cast<HSFileTransfer*>(host_.registerPlugin(
            std::make_unique<HSFileTransfer>(host_.webView()), "HSFileTransfer", "FileTransfer"));
    }
    // True when the final answer is OK.
    bool call(const std::string& action, const Json& args) {
        // Each call gets a fresh callback id, so answers left over from earlier calls never match.
        const std::string id = "FileTransfer" + std::to_string(++next_);
        // The batch holds one call shaped [callbackId, service, action, args], serialized to text.
        host_.runBatch(Json::array({Json::array({id, "FileTransfer", action, args})}).dump());
        std::optional<bool> ok;
        // Only the scripts evaluated since the last look are read.
        platform::MainLoop::runUntil(
            [&] {
                const auto& scripts = host_.scriptedWebView().scripts();
                for (; seen_ < scripts.size(); ++seen_) {
                    const auto r = testing_support::parseDeliverResult(scripts[seen_]);
                    // Progress deliveries carry keepCallback and are skipped. Only the final
                    // answer counts, and status 1 is taken as OK.
                    if (r && r->callbackId == id && !r->keepCallback) ok = r->status == 1;
                }
                return ok.has_value();
            },
            600);
        host_.drain();
        // If runUntil stops before a final answer arrives, `ok` is empty and the call reports
        // failure.
        return ok.value_or(false);
    }

  private:
    testing_support::TestHost host_;
    HSFileTransfer* plugin_ = nullptr;
    int next_ = 0;
    // This index persists across calls, so each script is parsed once over the runner's life.
    std::size_t seen_ = 0;
};

// A delegate that writes a download to a file, or just waits for an upload's end.
class FileSink : public platform::HttpDelegate {
  public:
    explicit FileSink(const fs::path& path) {
        // An empty path means an upload. No file is opened and received bytes are dropped.
        if (!path.empty()) file_ = std::fopen(path.c_str(), "wb");
    }
    ~FileSink() override {
        if (file_) std::fclose(file_);
    }
    void didReceiveData(std::span<const std::uint8_t> bytes) override {
        if (file_) std::fwrite(bytes.data(), 1, bytes.size(), file_);
    }
    void didReceiveResponse(const platform::HttpResponse& r) override { status_ = r.statusCode; }
    // Only a 2xx status counts as success. With no response seen, status_ stays 0 and the transfer
    // fails.
    void didFinishLoading() override { end(status_ >= 200 && status_ < 300); }
    void didFailWithError(const platform::HttpError&) override { end(false); }
    // The delegate's callbacks run off this thread, so the caller polls the atomic every 2 ms. ok_
    // is written before done_ is set, so it is visible once done_ reads true.
    bool wait() {
        while (!done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ok_;
    }

  private:
    void end(bool ok) {
        // The file is closed before done_ is set, so a download is fully on disk when wait()
        // returns.
        if (file_) std::fclose(file_);
        file_ = nullptr;
        ok_ = ok;
        done_ = true;
    }
    std::FILE* file_ = nullptr;
    int status_ = 0;
    bool ok_ = false;
    std::atomic<bool> done_{false};
};

bool clientDownload(const std::string& url, const fs::path& target) {
    auto sink = std::make_shared<FileSink>(target);
    platform::HttpRequest request;
    request.url = url;
    // Each transfer gets its own one-thread queue, on which the client delivers the sink's
    // callbacks.
    auto queue = std::make_shared<platform::OperationQueue>(1);
    platform::HttpClient::shared().start(request, sink, platform::operationEventQueue(queue));
    return sink->wait();
}

bool clientUpload(const std::string& url, const fs::path& source) {
    // The request body is streamed through a pipe. Its declared length is the source's size, and a
    // writer thread fills it.
    auto pipe = std::make_shared<platform::BoundPipe>();
    auto sink = std::make_shared<FileSink>(fs::path());
    platform::HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = platform::HttpBody::pipe(pipe, static_cast<std::int64_t>(fs::file_size(source)));
    // The writer captures locals by reference, which holds only because it is joined before they
    // go out of scope.
    std::thread writer([&] {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        int error = 0;
        if (fd >= 0) {
            pipe->writeAllFromFile(fd, error);
            ::close(fd);
        }
        // closeWrite runs even when the source cannot be opened, so the client is not left waiting
        // for bytes.
        pipe->closeWrite();
    });
    auto queue = std::make_shared<platform::OperationQueue>(1);
    platform::HttpClient::shared().start(request, sink, platform::operationEventQueue(queue));
    const bool ok = sink->wait();
    writer.join();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mb = 1024;
    int rounds = 2;
    std::string only;
    std::string onlyWay;
    // Arguments are read in flag/value pairs. Unknown flags and a trailing lone argument are
    // ignored without error.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--way") == 0) onlyWay = argv[i + 1];
    }
    // Sizes are in MiB: with the default 1024, bytes = 1024 << 20 = 1073741824.
    const std::uint64_t bytes = mb << 20;
    ServerProcess server;  // before any thread of ours starts

    // The pid in the folder name keeps concurrent runs apart.
    const fs::path root =
        fs::temp_directory_path() / ("hs-transfer-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "bundle" / "www");
    // Puts the app's folders under root, so documentsPath (the download target) lies inside
    // root/home.
    platform::AppFolders::configure(root / "bundle", root / "home");
    const fs::path source = root / "upload.bin";
    {
        // The upload source is mb chunks of 1 MiB each, matching `bytes`.
        std::vector<char> chunk(1 << 20, 'u');
        std::ofstream out(source, std::ios::binary);
        for (std::uint64_t i = 0; i < mb; ++i) out.write(chunk.data(), chunk.size());
    }
    const fs::path target = platform::AppFolders::documentsPath() / "download.bin";
    fs::create_directories(target.parent_path());
    const std::string downloadURL = server.url("/bytes/" + std::to_string(bytes));
    const std::string uploadURL = server.url("/sink");

    PluginRunner plugin;
    // Measured after the plugin host is up, so the later growth excludes its setup.
    const long rssBefore = currentRssKiB();
    long curlRss = 0;

    using Way = std::pair<std::string, std::function<bool()>>;
    const std::vector<std::pair<std::string, std::vector<Way>>> groups = {
        {"download",
         {{"plugin",
           [&] {
               return plugin.call("download", {downloadURL, "file://" + target.string()});
           }},
          {"client", [&] { return clientDownload(downloadURL, target); }},
          {"curl",
           [&] {
               // -f turns an HTTP error into a nonzero exit, which counts as failure.
               return runCurl({"-s", "-f", "-o", target.string(), downloadURL}, curlRss);
           }}}},
        {"upload",
         {{"plugin",
           [&] {
               // The form goes out as plain bytes so the server counts it without parsing,
               // as it does for the other two ways.
               return plugin.call("upload", {source.string(),
                                             uploadURL,
                                             "file",
                                             "upload.bin",
                                             "application/octet-stream",
                                             nullptr,
                                             false,
                                             true,
                                             {{"Content-Type", "application/octet-stream"}}});
           }},
          {"client", [&] { return clientUpload(uploadURL, source); }},
          {"curl",
           [&] {
               // An empty "Expect:" header stops curl from waiting for 100-continue. -T would send
               // a PUT, so -X POST overrides the method.
               return runCurl({"-s", "-f", "-o", "/dev/null", "-X", "POST", "-H", "Expect:", "-T",
                               source.string(), uploadURL},
                              curlRss);
           }}}},
    };

    std::printf("%llu MB each way over loopback, %d rounds, alternating; best round shown\n",
                static_cast<unsigned long long>(mb), rounds);
    for (const auto& [what, ways] : groups) {
        if (!only.empty() && only != what) continue;
        std::map<std::string, double> best;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [name, run] : ways) {
                if (!onlyWay.empty() && onlyWay != name) continue;
                bool ok = false;
                const double s = seconds(run, ok);
                // The target is removed after every run, so each way starts without an existing
                // file.
                fs::remove(target);
                if (!ok) {
                    std::printf("%s via %s failed\n", what.c_str(), name.c_str());
                    continue;
                }
                // Rates are MiB per second: for example, 1024 MiB in 2.0 s gives 512.
                const double rate = double(bytes) / (1 << 20) / s;
                // best[name] starts at 0 through map::operator[], so a way that always fails
                // prints 0.
                best[name] = std::max(best[name], rate);
            }
        }
        for (const auto& [name, run] : ways) {
            if (!onlyWay.empty() && onlyWay != name) continue;
            std::printf("%-8s %-7s %8.0f MB/s", what.c_str(), name.c_str(), best[name]);
            // The ratio is printed only when some curl run succeeded, so a missing or failed curl
            // never divides by zero.
            if (name != "curl" && best["curl"] > 0)
                std::printf("   %.2fx curl", best[name] / best["curl"]);
            std::printf("\n");
        }
    }
    // The process peak covers everything since start, including file preparation. "grew" subtracts
    // the resident size taken just before the transfers.
    std::printf(
        "peak RSS: this process %ld MB (%ld MB before the transfers, grew %ld MB); curl %ld MB\n",
        peakRssKiB(RUSAGE_SELF) / 1024, rssBefore / 1024,
        (peakRssKiB(RUSAGE_SELF) - rssBefore) / 1024, curlRss / 1024);
    // Removes the upload source and the app folders under root.
    fs::remove_all(root);
    return 0;
}
