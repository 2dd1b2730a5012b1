// The memory and CPU time of a process with all its descendants (for the shell and a
// bare web view: the application process, WebKit's web and network processes and any
// helper between them), read from /proc. A PeakSampler reads them on its own thread
// every few milliseconds and keeps the highest sums, and each process's own peaks and
// CPU time, until stopped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct TreeMemory {
    long rssKiB = 0;
    long pssKiB = 0;
    int processes = 0;
};

// One process's figures over its sampled life.
struct ProcessFigures {
    long peakRssKiB = 0;
    long peakPssKiB = 0;
    double cpuMs = 0;      // user + system at its last sample
    double startedMs = 0;  // first seen, after the sampler's start
};

struct TreeSamples {
    TreeMemory peak;  // each sum's highest value (the two may come from different samples)
    // By role: "app" (the process launched), "web" and "network" (WebKit's), else the
    // process's name; processes of one role are added up (started: the first one's).
    std::map<std::string, ProcessFigures> roles;
    double cpuMs() const;
};

// The process and every descendant still alive, found through each thread's "children"
// list (a child belongs to the thread that started it).
std::vector<pid_t> processTree(pid_t root);

class PeakSampler {
  public:
    PeakSampler(pid_t root, std::chrono::milliseconds interval);
    ~PeakSampler();
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    TreeSamples stop();

  private:
    struct Seen {
        std::string role;
        ProcessFigures figures;
    };
    void run();
    void sample();

    pid_t root_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> stopping_{false};
    TreeMemory peak_;
    std::map<pid_t, Seen> seen_;
    std::thread thread_;
};
