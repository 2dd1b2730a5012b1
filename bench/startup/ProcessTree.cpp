/*
 * Finds a process and all its descendants through /proc and samples their memory and CPU on a
 * background thread. processTree walks the children lists breadth first. PeakSampler's constructor
 * starts a thread that calls sample every interval until stop, keeping per-process peaks,
 * first-seen time and role in seen_, and the peak of the tree-wide totals in peak_. stop joins
 * that thread and folds the per-process figures into per-role sums; the destructor calls it too,
 * and the joinable check makes a second call only rebuild the summary.
 */
#include "ProcessTree.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Each thread's children file lists only the children that thread created, so every task is read;
// a vanished pid makes the iterator end at once through ec and adds nothing.
void addChildren(pid_t pid, std::vector<pid_t>& out) {
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) out.push_back(child);
    }
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the number after the first match of name, or 0 when it is absent; the leading newline in
// names such as "\nPss:" keeps a match from landing inside another key like "SwapPss:".
long field(const std::string& text, const char* name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return 0;
    return std::strtol(text.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
}

// utime + stime from /proc/PID/stat (fields 14 and 15, counted after the name's ")").
double cpuMsOf(const std::string& stat) {
    // rfind, because the name inside the parentheses may itself hold ')' or spaces. close + 2
    // starts at field 3, the loop skips fields 3 to 13, and the reads take 14 and 15; for example
    // 250 ticks at 100 per second give 2500 ms.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) in >> skip;
    long user = 0, system = 0;
    in >> user >> system;
    return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The kernel cuts comm to 15 characters, so the WebKit helper names are matched on that prefix.
std::string roleOf(pid_t pid, pid_t root, const std::string& comm) {
    if (pid == root) return "app";
    if (comm.rfind("WebKitWebProces", 0) == 0) return "web";
    if (comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
    return comm;
}

}  // namespace

double TreeSamples::cpuMs() const {
    double sum = 0;
    for (const auto& [role, figures] : roles) sum += figures.cpuMs;
    return sum;
}

std::vector<pid_t> processTree(pid_t root) {
    std::vector<pid_t> tree{root};
    // The vector grows while it is walked, so an index (not an iterator, which push_back would
    // invalidate) also visits grandchildren; sort and unique then drop any pid listed twice.
    for (std::size_t i = 0; i < tree.size(); ++i) addChildren(tree[i], tree);
    std::sort(tree.begin(), tree.end());
    tree.erase(std::unique(tree.begin(), tree.end()), tree.end());
    return tree;
}

PeakSampler::PeakSampler(pid_t root, std::chrono::milliseconds interval)
    : root_(root),
      interval_(interval),
      start_(std::chrono::steady_clock::now()),
      thread_([this] { run(); }) {}

PeakSampler::~PeakSampler() {
    stop();
}

// A role starts at the earliest start of its processes, and its memory and CPU are sums of
// per-process peaks, which can exceed any single moment's total; peak_ holds that instead.
TreeSamples PeakSampler::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    TreeSamples samples;
    samples.peak = peak_;
    for (const auto& [pid, seen] : seen_) {
        const bool first = !samples.roles.contains(seen.role);
        ProcessFigures& role = samples.roles[seen.role];
        if (first || seen.figures.startedMs < role.startedMs)
            role.startedMs = seen.figures.startedMs;
        role.peakRssKiB += seen.figures.peakRssKiB;
        role.peakPssKiB += seen.figures.peakPssKiB;
        role.cpuMs += seen.figures.cpuMs;
    }
    return samples;
}

void PeakSampler::sample() {
    TreeMemory sum;
    for (const pid_t pid : processTree(root_)) {
        const std::string base = "/proc/" + std::to_string(pid);
        const std::string rollup = readAll(base + "/smaps_rollup");
        const std::string stat = readAll(base + "/stat");
        if (rollup.empty() || stat.empty()) continue;  // ended while read
        const long rss = field(rollup, "\nRss:");
        const long pss = field(rollup, "\nPss:");
        sum.rssKiB += rss;
        sum.pssKiB += pss;
        ++sum.processes;
        // Named on every sample: a new child carries its parent's name until it execs.
        std::string comm = readAll(base + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        // A pid seen for the first time gets its start time in milliseconds since the sampler was
        // built.
        auto [it, added] = seen_.try_emplace(pid);
        Seen& seen = it->second;
        if (added) {
            seen.figures.startedMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                    .count();
        }
        seen.role = roleOf(pid, root_, comm);
        ProcessFigures& figures = seen.figures;
        figures.peakRssKiB = std::max(figures.peakRssKiB, rss);
        figures.peakPssKiB = std::max(figures.peakPssKiB, pss);
        figures.cpuMs = std::max(figures.cpuMs, cpuMsOf(stat));
    }
    // These maxima compare whole-sample sums, so each peak is a total from one moment.
    peak_.rssKiB = std::max(peak_.rssKiB, sum.rssKiB);
    peak_.pssKiB = std::max(peak_.pssKiB, sum.pssKiB);
    peak_.processes = std::max(peak_.processes, sum.processes);
}

void PeakSampler::run() {
    auto next = std::chrono::steady_clock::now();
    while (!stopping_) {
        sample();
        // Behind time (a loaded machine), the next sample waits a whole interval rather
        // than catching up in a burst.
        next = std::max(next + interval_, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
    }
}
