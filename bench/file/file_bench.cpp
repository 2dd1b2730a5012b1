// Files in the real web view: the page writes 100 MB through FileWriter (1 MiB pieces,
// POSTed to the file's hsfile:// URL), reads it back with FileReader.readAsArrayBuffer
// (1 MiB byte ranges fetched from that URL, four at a time), and reads it with a
// fetch() of its hsfile:// URL (streamed by the scheme handler), taken whole with
// arrayBuffer() and then piece by piece from the body's stream. The
// baseline, in the same run, writes and reads the same amount with plain C++ file I/O.
// Prints MB/s of each and the ratios against the baseline.
//
//   xvfb-run -a build/bench/bench_file [megabytes]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/AppWindow.h"
#include "plugins/file/HSFile.h"
#include "support/PageReport.h"

namespace fs = std::filesystem;

namespace {

// The widget configuration written as config.xml. It maps the page's File feature to the native
// class HSFile, which main registers before the controller loads the page.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.hybridshell.bench.file" version="1.0">
    <content src="index.html" />
    <feature name="File"><param name="native-class" value="HSFile" /></feature>
</widget>
)";

// The page under test. BENCH_BYTES is replaced by the byte count in main, and only every 4096th
// byte of the data is set, so filling it costs little. The four timings in milliseconds, or an
// error code and message, end up as JSON in window.benchReport, which main polls for.
const char* const kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="hybrid.js"></script>
<script>
document.addEventListener('shellready', function () {
  var files = hybrid.file, size = BENCH_BYTES, data = new Uint8Array(size), t = {}, entry;
  for (var i = 0; i < size; i += 4096) data[i] = i & 255;
  files.requestFileSystem(files.TEMPORARY, 0).then(function (fs) {
    return fs.root.getFile('bench.bin', { create: true });
  }).then(function (e) {
    entry = e;
    return entry.createWriter();
  }).then(function (writer) {
    var t0 = performance.now();
    return writer.write(data).then(function () { t.write = performance.now() - t0; });
  }).then(function () {
    return entry.file();
  }).then(function (file) {
    var t0 = performance.now();
    return files.FileReader.readAsArrayBuffer(file).then(function (buffer) {
      t.read = performance.now() - t0;
      t.readBytes = buffer.byteLength;
    });
  }).then(function () {
    var t0 = performance.now();
    return fetch(entry.toURL()).then(function (r) { return r.arrayBuffer(); }).then(function (buffer) {
      t.fetch = performance.now() - t0;
      t.fetchBytes = buffer.byteLength;
    });
  }).then(function () {
    // The same response taken piece by piece from its body stream, as a page that
    // processes a large file as it arrives would.
    var t0 = performance.now();
    return fetch(entry.toURL()).then(function (r) {
      var reader = r.body.getReader(), bytes = 0;
      function pump() {
        return reader.read().then(function (chunk) {
          if (chunk.done) return bytes;
          bytes += chunk.value.byteLength;
          return pump();
        });
      }
      return pump();
    }).then(function (bytes) {
      t.stream = performance.now() - t0;
      t.streamBytes = bytes;
    });
  }).then(function () {
    window.benchReport = JSON.stringify(t);
  }, function (error) {
    window.benchReport = JSON.stringify({ error: error && error.code, message: error && String(error.message) });
  });
});
</script></head><body>bench</body></html>)";

// Elapsed wall-clock seconds, taken on the steady clock so a change of the system clock cannot
// skew them.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same amount written in 1 MiB writes and read back in 1 MiB reads.
std::pair<double, double> plainFileIO(const fs::path& path, std::size_t size) {
    // With the default 100 MB (100,000,000 bytes) this gives 95 full pieces of 1,048,576 bytes and
    // a last piece of 385,280 bytes, cut by the min below.
    std::vector<char> chunk(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    {
        // The stream is closed at the end of this block, so flushing and closing count towards the
        // write time.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            out.write(chunk.data(),
                      static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
        }
    }
    const double write = seconds(start);
    start = std::chrono::steady_clock::now();
    // The whole file goes into one buffer, as readAsArrayBuffer and arrayBuffer() hold it whole in
    // the page; this allocation falls inside the read timing.
    std::vector<char> all(size);
    {
        std::ifstream in(path, std::ios::binary);
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            in.read(all.data() + done,
                    static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
        }
    }
    const double read = seconds(start);
    return {write, read};
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes are decimal megabytes: 100 gives 100,000,000 bytes, which the MB/s figures divide back
    // by 1e6.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::size_t size = megabytes * 1000 * 1000;
    // Without a display the web view cannot start, so the bench stops with exit code 2 before
    // writing any files.
    if (!platform::AppWindow::initialize()) {
        std::fprintf(stderr, "bench_file: no display (run under xvfb-run -a)\n");
        return 2;
    }
    // Log lines are dropped so they don't land between the printed figures.
    platform::setLogSink([](std::string_view) {});
    const fs::path root =
        fs::temp_directory_path() / ("hs-bench-file-" + std::to_string(::getpid()));
    // A throwaway app in a per-process folder holds the config, the bundle info, the page and
    // hybrid.js copied from HS_HYBRID_JS, with a separate home folder beside it.
    fs::create_directories(root / "app" / "www");
    std::ofstream(root / "app" / "config.xml") << kConfig;
    std::ofstream(root / "app" / "Info.json")
        << R"({"CFBundleIdentifier": "org.hybridshell.bench.file"})";
    std::string page = kPage;
    // The placeholder is 11 characters long, which is exactly the span replaced.
    page.replace(page.find("BENCH_BYTES"), 11, std::to_string(size));
    std::ofstream(root / "app" / "www" / "index.html") << page;
    fs::copy_file(HS_HYBRID_JS, root / "app" / "www" / "hybrid.js");
    platform::AppFolders::configure(root / "app", root / "home");
    HSFile::registerClass();

    std::string report;
    {
        // Window and controller live only in this block, so the web view is gone before the plain
        // file I/O runs and doesn't compete with it.
        platform::AppWindow window("File bench");
        auto host = std::make_unique<HSViewController>();
        host->setWebView(&window.webView());
        host->viewDidLoad();
        window.show();
        // The script returns an empty string until the page has set benchReport; 600 is the limit
        // handed to the wait.
        report = testing_support::waitForPageReport(
            window.webView(), "(function(){var r=window.benchReport;return r?'R'+r:'';})()", 600);
        // The controller is released before the window, since it was given a pointer to the
        // window's web view.
        host.reset();
    }
    // Parsed without relying on the page having finished. A failed or unfinished page is caught by
    // the is_object/contains check below, which runs after the cleanup.
    const auto figures = platform::Json::parse(report, nullptr, false);
    const auto [plainWrite, plainRead] = plainFileIO(root / "plain.bin", size);
    // Removes the app, its home and the plain file before any exit, including the error path.
    fs::remove_all(root);
    if (!figures.is_object() || !figures.contains("write")) {
        std::fprintf(stderr, "bench_file: the page did not finish: %s\n", report.c_str());
        return 1;
    }
    const double mb = static_cast<double>(size) / 1e6;
    auto rate = [&](double s) { return mb / s; };
    // The page reports milliseconds, so each figure is divided by 1000 to get seconds.
    const double write = figures["write"].get<double>() / 1000;
    const double read = figures["read"].get<double>() / 1000;
    const double fetch = figures["fetch"].get<double>() / 1000;
    const double stream = figures["stream"].get<double>() / 1000;
    const std::string title = "files, " + std::to_string(megabytes) + " MB";
    std::printf("%-44s %10s %10s\n", title.c_str(), "MB/s", "vs plain");
    std::printf("%-44s %10.1f %10s\n", "plain C++ write (1 MiB writes)", rate(plainWrite), "1.00");
    std::printf("%-44s %10.1f %10s\n", "plain C++ read (1 MiB reads)", rate(plainRead), "1.00");
    // The last column is plain time over page time, which equals page MB/s over plain MB/s. Plain
    // at 0.5 s against FileWriter at 2 s shows 200 and 50 MB/s and a ratio of 0.25.
    std::printf("%-44s %10.1f %10.2f\n", "FileWriter.write (1 MiB pieces)", rate(write),
                plainWrite / write);
    std::printf("%-44s %10.1f %10.2f\n", "FileReader.readAsArrayBuffer (1 MiB pieces)", rate(read),
                plainRead / read);
    // Both fetch figures are set against the plain read, as all three read paths read the same
    // file.
    std::printf("%-44s %10.1f %10.2f\n", "fetch() from hsfile://, arrayBuffer()", rate(fetch),
                plainRead / fetch);
    std::printf("%-44s %10.1f %10.2f\n", "fetch() from hsfile://, body stream", rate(stream),
                plainRead / stream);
    return 0;
}
