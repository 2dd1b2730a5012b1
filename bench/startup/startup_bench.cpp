// bench_startup: how long the shell takes to show a one-line page, and how much memory
// it and WebKit's processes take for it, next to a bare WebKitGTK program showing the
// same page file (this program run with --bare, see BareBrowser.h). Run under
// `xvfb-run -a`:
//
//   bench_startup [--rounds N] [--warmup N] [--shell PATH] [--sample-ms MS]
//                 [--preference NAME=VALUE]... [--access ORIGIN]... [--log] [--keep]
//
// Each round launches both, one after the other, the order swapped every round so that
// neither always runs on a machine left warm (or busy) by the other. For each launch it
// takes the wall time from the process's start to the page's report line on stdout and
// to the process's exit, and, sampled from /proc every --sample-ms (default 5), the peak
// Rss and Pss summed over the process tree (the process, WebKit's web and network
// processes), the CPU time of each, each one's own peaks, and when WebKit's processes
// were first seen. It prints every round, then the medians of each side and the median
// of the rounds' shell/bare ratios. Both sides keep their files (the shell's --home, the
// bare side's XDG folders) in one temporary folder for the whole run, so after the
// warm-up rounds (default 1, not counted) every launch is a later launch, as a user's
// usually is. --preference and --access add a preference or an access origin to the
// app's config.xml (to see what one costs); --log prints the shell's stderr of its last
// round (its log lines); --keep leaves the temporary folder.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BareBrowser.h"
#include "ProcessTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kReport = "loaded";
constexpr const char* kExpression = "window.hybridReport";

struct Options {
    int rounds = 10;
    int warmup = 1;
    fs::path shell;
    int sampleMs = 5;
    std::vector<std::pair<std::string, std::string>> preferences;
    std::vector<std::string> origins;
    bool log = false;
    bool keep = false;
    double timeoutSeconds = 60;
};

// One launch of one side.
struct Launch {
    double lineMs = -1;  // to the report line on stdout; -1 without one
    double exitMs = -1;
    TreeSamples tree;
    int status = -1;
    std::string line;
};

// One side: how it is launched, where its files go, and what its launches measured.
struct Side {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    fs::path stderrFile;
    std::vector<Launch> launches;
};

const char* usage =
    "usage: bench_startup [--rounds N] [--warmup N] [--shell PATH] [--sample-ms MS]\n"
    "                     [--preference NAME=VALUE]... [--access ORIGIN]... [--log] [--keep]\n"
    "Run under xvfb-run -a. The shell is PATH or ../hybridshell beside this program.\n";

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
        } else if (arg == "--warmup" && hasValue) {
            options.warmup = std::atoi(argv[++i]);
        } else if (arg == "--shell" && hasValue) {
            options.shell = argv[++i];
        } else if (arg == "--sample-ms" && hasValue) {
            options.sampleMs = std::atoi(argv[++i]);
        } else if (arg == "--preference" && hasValue) {
            const std::string pair = argv[++i];
            const auto equals = pair.find('=');
            if (equals == std::string::npos) return std::nullopt;
            options.preferences.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg == "--access" && hasValue) {
            options.origins.push_back(argv[++i]);
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            return std::nullopt;
        }
    }
    if (options.rounds < 1 || options.warmup < 0 || options.sampleMs < 1) return std::nullopt;
    return options;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The app: a page of one line that sets its report, no plugins, no preferences or access
// origins but those asked for.
fs::path writeApp(const fs::path& folder, const Options& options) {
    const fs::path app = folder / "app";
    writeFile(app / "www" / "index.html",
              std::string("<!DOCTYPE html><html><body><script>window.hybridReport = '") + kReport +
                  "';</script></body></html>\n");
    std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<widget id=\"org.hybridshell.bench.startup\" version=\"1.0\">\n"
        "    <content src=\"index.html\" />\n";
    for (const auto& [name, value] : options.preferences) {
        config += "    <preference name=\"" + name + "\" value=\"" + value + "\" />\n";
    }
    for (const auto& origin : options.origins) {
        config += "    <access origin=\"" + origin + "\" />\n";
    }
    config += "</widget>\n";
    writeFile(app / "config.xml", config);
    writeFile(app / "Info.json",
              "{\n  \"CFBundleIdentifier\": \"org.hybridshell.bench.startup\",\n"
              "  \"CFBundleDisplayName\": \"Startup\",\n  \"CFBundleVersion\": \"1\"\n}\n");
    return app;
}

// The environment with each side's own XDG folders and temporary folder, so that neither
// finds the other's (or the user's) caches and stores.
std::vector<std::string> environmentIn(const fs::path& folder) {
    static const char* const kOwn[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                       "TMPDIR"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool own = std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* name) {
            return entry.rfind(std::string(name) + "=", 0) == 0;
        });
        if (!own) env.push_back(entry);
    }
    for (const char* name : kOwn) {
        const fs::path dir = folder / (std::string(name) == "TMPDIR" ? "tmp" : name);
        fs::create_directories(dir);
        env.push_back(std::string(name) + "=" + dir.string());
    }
    return env;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

Launch launch(Side& side, const Options& options) {
    Launch result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, side.stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);  // its own group, so a hung launch goes whole
    auto argv = pointers(side.argv);
    auto env = pointers(side.env);

    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s: %s\n", argv[0],
                     std::strerror(spawned));
        ::close(out[0]);
        return result;
    }
    PeakSampler sampler(pid, std::chrono::milliseconds(options.sampleMs));
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    // The report line and the exit, whichever comes first; the pipe may stay open after
    // the exit while WebKit's processes (which share the shell's stdout) wind down.
    std::string text;
    bool pipeOpen = true;
    const auto deadline = start + std::chrono::duration<double>(options.timeoutSeconds);
    while (result.exitMs < 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            std::fprintf(stderr, "bench_startup: %s gave no answer within %g s\n",
                         side.name.c_str(), options.timeoutSeconds);
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{pipeOpen ? out[0] : -1, POLLIN, 0}, {exited, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                pipeOpen = false;
            } else {
                text.append(buffer, static_cast<std::size_t>(n));
                if (result.lineMs < 0 && text.find('\n') != std::string::npos) {
                    result.lineMs = msSince(start);
                    result.line = text.substr(0, text.find('\n'));
                }
            }
        }
        if (fds[1].revents) result.exitMs = msSince(start);
        if (exited < 0 && !pipeOpen) break;  // no pidfd: the exit is waited for below
    }
    result.tree = sampler.stop();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (result.exitMs < 0) result.exitMs = msSince(start);
    if (exited >= 0) ::close(exited);
    ::close(out[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool succeeded(const Side& side, const Launch& run) {
    if (run.status == 0 && run.line == kReport) return true;
    std::fprintf(stderr, "bench_startup: %s ended with status %d and printed \"%s\"; its stderr:\n",
                 side.name.c_str(), run.status, run.line.c_str());
    std::ifstream in(side.stderrFile);
    std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    return false;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure {
    std::string label;
    std::function<double(const Launch&)> of;
};

double role(const Launch& l, const char* name, double ProcessFigures::*of) {
    const auto it = l.tree.roles.find(name);
    return it == l.tree.roles.end() ? 0 : it->second.*of;
}

double roleKiB(const Launch& l, const char* name, long ProcessFigures::*of) {
    const auto it = l.tree.roles.find(name);
    return it == l.tree.roles.end() ? 0 : double(it->second.*of) / 1024.0;
}

std::vector<Figure> figures() {
    std::vector<Figure> list = {
        {"to page report (ms)", [](const Launch& l) { return l.lineMs; }},
        {"to exit (ms)", [](const Launch& l) { return l.exitMs; }},
        {"CPU, tree (ms)", [](const Launch& l) { return l.tree.cpuMs(); }},
        {"peak RSS, tree (MiB)", [](const Launch& l) { return l.tree.peak.rssKiB / 1024.0; }},
        {"peak PSS, tree (MiB)", [](const Launch& l) { return l.tree.peak.pssKiB / 1024.0; }},
        {"processes", [](const Launch& l) { return double(l.tree.peak.processes); }},
    };
    for (const char* name : {"app", "web", "network"}) {
        const std::string prefix = std::string("  ") + name;
        if (std::string(name) != "app") {
            list.push_back({prefix + " started at (ms)", [name](const Launch& l) {
                                return role(l, name, &ProcessFigures::startedMs);
                            }});
        }
        list.push_back({prefix + " CPU (ms)",
                        [name](const Launch& l) { return role(l, name, &ProcessFigures::cpuMs); }});
        list.push_back({prefix + " peak RSS (MiB)", [name](const Launch& l) {
                            return roleKiB(l, name, &ProcessFigures::peakRssKiB);
                        }});
        list.push_back({prefix + " peak PSS (MiB)", [name](const Launch& l) {
                            return roleKiB(l, name, &ProcessFigures::peakPssKiB);
                        }});
    }
    return list;
}

void printRound(int round, const Side& first, const Side& second) {
    std::printf("round %2d:", round);
    for (const Side* side : {&first, &second}) {
        const Launch& l = side->launches.back();
        std::printf("  %s %6.1f ms (exit %6.1f, CPU %6.1f) RSS %6.1f PSS %6.1f MiB%s",
                    side->name.c_str(), l.lineMs, l.exitMs, l.tree.cpuMs(),
                    l.tree.peak.rssKiB / 1024.0, l.tree.peak.pssKiB / 1024.0,
                    side == &first ? ";" : "\n");
    }
    std::fflush(stdout);
}

void printSummary(const Side& shell, const Side& bare) {
    std::printf("\n%-26s %10s %10s %12s\n", "medians", "shell", "bare", "shell/bare");
    for (const Figure& figure : figures()) {
        std::vector<double> a, b, ratios;
        for (std::size_t i = 0; i < shell.launches.size(); ++i) {
            a.push_back(figure.of(shell.launches[i]));
            b.push_back(figure.of(bare.launches[i]));
            if (b.back() > 0) ratios.push_back(a.back() / b.back());
        }
        std::printf("%-26s %10.1f %10.1f %11.2fx\n", figure.label.c_str(), median(a), median(b),
                    ratios.empty() ? 0.0 : median(ratios));
    }
    std::printf("(the ratio is the median of the rounds' own shell/bare ratios)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--bare") return runBareBrowser(argv[2], argv[3]);
    auto options = parse(argc, argv);
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (options->shell.empty()) options->shell = self.parent_path().parent_path() / "hybridshell";
    if (!fs::exists(options->shell)) {
        std::fprintf(stderr, "bench_startup: no shell at %s (give --shell PATH)\n",
                     options->shell.c_str());
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_startup: no display; run under xvfb-run -a\n");
        return 2;
    }

    std::string pattern = (fs::temp_directory_path() / "hs-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path work = pattern;
    const fs::path app = writeApp(work, *options);
    char* page = g_filename_to_uri((app / "www" / "index.html").c_str(), nullptr, nullptr);

    Side shell{"shell",
               {fs::absolute(options->shell).string(), "--report", "--home",
                (work / "shell" / "home").string(), app.string()},
               environmentIn(work / "shell"),
               work / "shell" / "stderr.log",
               {}};
    Side bare{"bare",
              {self.string(), "--bare", page, kExpression},
              environmentIn(work / "bare"),
              work / "bare" / "stderr.log",
              {}};
    g_free(page);

    std::printf(
        "bench_startup: %s on a one-line page next to a bare WebKitGTK view,\n"
        "%d rounds (after %d warm-up), alternating; peaks sampled every %d ms\n\n",
        shell.argv[0].c_str(), options->rounds, options->warmup, options->sampleMs);
    int status = 0;
    for (int round = -options->warmup; round < options->rounds && status == 0; ++round) {
        Side& first = round % 2 == 0 ? shell : bare;
        Side& second = round % 2 == 0 ? bare : shell;
        for (Side* side : {&first, &second}) {
            side->launches.push_back(launch(*side, *options));
            if (!succeeded(*side, side->launches.back())) status = 1;
        }
        if (round < 0) {
            shell.launches.clear();
            bare.launches.clear();
        } else if (status == 0) {
            printRound(round + 1, first, second);
        }
    }
    if (status == 0) printSummary(shell, bare);
    if (status == 0 && options->log) {
        std::ifstream in(shell.stderrFile);
        std::printf("\nthe shell's stderr in its last round:\n%s",
                    std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    }
    if (options->keep) {
        std::printf("\nfiles kept in %s\n", work.c_str());
    } else {
        fs::remove_all(work, ec);
    }
    return status;
}
