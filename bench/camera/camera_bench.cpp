// Processing of one 12-megapixel JPEG as the camera plugin does it for a typical call
// (decode, turn upright from EXIF orientation 6, fit into 1024x1024, JPEG at quality
// 50, EXIF with a GPS block), next to the same steps done on the command line by
// ImageMagick's `convert` and libvips' `vipsthumbnail`, whichever are
// installed, run in the same process run (their process start-up is included, as it
// is in any use of them). Prints ms per picture and the ratio to the faster baseline.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/media/ImageMetadata.h"
#include "plugins/camera/HSCamera.h"

namespace fs = std::filesystem;

namespace {

// Per-process scratch folder, named with the process id so two runs at once don't share files. The
// path is computed once, but the folder itself is only created by source(), and main removes it
// after all runs.
const fs::path& folder() {
    static const fs::path dir =
        fs::temp_directory_path() / ("hs-camera-bench-" + std::to_string(::getpid()));
    return dir;
}

// A 4000x3000 photo-like picture (gradients and texture, so the encoder has real work),
// stored on its side with some camera EXIF.
const fs::path& source() {
    // Built on first call only, so the 4000x3000 picture is made and encoded once, and every
    // benchmark, including the command-line ones, reads the same file.
    static const fs::path file = [] {
        fs::create_directories(folder());
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000);
        guchar* px = gdk_pixbuf_get_pixels(p);
        const int stride = gdk_pixbuf_get_rowstride(p);
        unsigned seed = 12345;
        for (int y = 0; y < 3000; ++y) {
            for (int x = 0; x < 4000; ++x) {
                // A linear congruential step: bits 16 to 19 of the state give a grain of 0 to 15
                // that is added to each channel, so neighbouring pixels differ.
                seed = seed * 1103515245u + 12345u;
                guchar* q = px + y * stride + x * 3;
                const int grain = static_cast<int>((seed >> 16) & 15);
                // Red rises with x and green with y, and the & 255 wraps any overflow: x = 3999
                // gives 254, and with a grain of 15 that is 269, stored as 13.
                q[0] = static_cast<guchar>((x * 255 / 4000 + grain) & 255);
                q[1] = static_cast<guchar>((y * 255 / 3000 + grain) & 255);
                // Blue is at most 127 + 15 = 142, so it never wraps.
                q[2] = static_cast<guchar>(((x ^ y) & 255) / 2 + grain);
            }
        }
        const auto jpeg = platform::Image(p).encodeJPEG(92);
        const platform::Json exif = {{"Exif.Image.Make", "Bench"},
                                     {"Exif.Image.Model", "Twelve"},
                                     {"Exif.Photo.DateTimeOriginal", "2026:01:02 03:04:05"},
                                     {"Exif.Photo.PixelXDimension", "4000"},
                                     {"Exif.Photo.PixelYDimension", "3000"}};
        // The orientation tag is what the plugin's upright step acts on; no GPS fix is written
        // into the source, so the plugin run adds the only GPS block.
        const auto tagged = platform::writeJpegMetadata(
            jpeg, exif, platform::ImageOrientation::Right, std::nullopt);
        const fs::path out = folder() / "twelve-megapixels.jpg";
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(tagged->data()), tagged->size());
        return out;
    }();
    return file;
}

// Asks the shell's command -v, which exits 0 only when the name is found; any other status from
// std::system counts as not installed.
bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Times the call path end to end: processImage with these options, then writing the EXIF it
// returned together with the GPS fix. Both steps are inside the loop, so the figure covers them
// together.
void BM_Plugin(benchmark::State& state) {
    HSPictureOptions options;
    options.quality = 50;
    options.targetWidth = 1024;
    options.targetHeight = 1024;
    options.correctOrientation = true;
    options.usesGeolocation = true;
    const platform::GpsFix fix{48.8584, 2.2945, 35.0, 1767225600.5};
    const fs::path& file = source();
    for (auto _ : state) {
        HSCamera::Processed processed = HSCamera::processImage(file, options);
        auto tagged = platform::writeJpegMetadata(processed.data, processed.metadata.exif,
                                                  platform::ImageOrientation::Up, fix);
        // An errored run is left out of RatioReporter's stored times, so a failure here makes
        // printRatios print nothing at all.
        if (!tagged || tagged->empty()) state.SkipWithError("processing failed");
        benchmark::DoNotOptimize(tagged);
    }
}

// Checks the tool once before timing. A missing tool marks the run errored before any iteration,
// and printRatios then reports it as not installed.
void runTool(benchmark::State& state, const char* tool, const std::string& command) {
    if (!haveTool(tool)) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        // Each iteration starts a new shell and tool process, so their start-up is in the time; a
        // non-zero exit marks the run errored.
        if (std::system(command.c_str()) != 0) state.SkipWithError("the command failed");
    }
}

void BM_Convert(benchmark::State& state) {
    const fs::path out = folder() / "convert.jpg";
    // Paths are wrapped in single quotes so the shell keeps a temporary path that contains spaces
    // as one word.
    runTool(state, "convert",
            "convert '" + source().string() +
                "' -auto-orient -resize 1024x1024 -quality 50 "
                "-set exif:GPSLatitude '48/1 51/1 302/10' '" +
                out.string() + "'");
}

void BM_Vipsthumbnail(benchmark::State& state) {
    runTool(state, "vipsthumbnail",
            "vipsthumbnail '" + source().string() + "' --size 1024x1024 -o '" +
                (folder() / "vips.jpg").string() + "[Q=50]'");
}

// Real time is reported because the two tools run in child processes, whose CPU use this process's
// CPU clock does not count. MinTime(2) keeps each benchmark running for at least two seconds.
BENCHMARK(BM_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                ms_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        const auto plugin = ms_.find("BM_Plugin");
        if (plugin == ms_.end()) return;
        std::printf("camera plugin: %.1f ms per 12-megapixel picture\n", plugin->second);
        // best stays 0 until a baseline is found, so the first measured tool always becomes best.
        // Example: plugin 300 ms, convert 600 ms and vipsthumbnail 150 ms print 0.50x and 2.00x,
        // and the last line compares with vipsthumbnail at 2.00x.
        double best = 0;
        std::string bestName;
        for (const auto& [name, label] :
             {std::pair<const char*, const char*>{"BM_Convert", "convert"},
              {"BM_Vipsthumbnail", "vipsthumbnail"}}) {
            const auto it = ms_.find(name);
            if (it == ms_.end()) {
                std::printf("%s: not measured (not installed)\n", label);
                continue;
            }
            std::printf("%s: %.1f ms, plugin/%s %.2fx\n", label, it->second, label,
                        plugin->second / it->second);
            if (best == 0 || it->second < best) best = it->second, bestName = label;
        }
        // With neither tool measured, no comparison line is printed.
        if (best > 0)
            std::printf("plugin against the faster baseline (%s): %.2fx\n", bestName.c_str(),
                        plugin->second / best);
    }

  private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    // The scratch folder goes only after every benchmark has run, since the source picture is
    // shared by all three.
    fs::remove_all(folder());
    return 0;
}
