#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "analytics/envelope/PulseEnvelopeReader.h"
#include "platform/Json.h"

namespace fs = std::filesystem;

namespace {

struct ChildRun {
    int status = 0;
    std::string out;
};

// Runs the child program with the arguments and collects its standard output.
ChildRun runChild(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(PULSE_CHILD)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PULSE_CHILD, argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    ChildRun run;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        run.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

// What a run left on disk: the names of the events and the ids of the sessions in every
// envelope file and in the cache file, and every other file of the caches folder.
struct Recorded {
    std::multiset<std::string> events, sessions;
    std::vector<std::string> otherFiles;
    std::size_t envelopes = 0;
};

Recorded recordedUnder(const fs::path& caches) {
    Recorded out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(caches, ec)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (name.ends_with("_envelope.log") && !name.starts_with(".")) {
            ++out.envelopes;
            const auto read = PulseEnvelopeReader::read(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            EXPECT_TRUE(read.ok()) << name << ": " << read.reason;
            if (!read.entry) continue;
            for (const auto& m : read.entry->instant_msgs().value_or(std::vector<PTInstantMsg>{}))
                for (const auto& e : m.events().value_or(std::vector<PTEvent>{}))
                    out.events.insert(e.name().value_or(""));
            for (const auto& session : read.entry->sessions().value_or(std::vector<PTSession>{}))
                out.sessions.insert(session.id().value_or(""));
        } else if (name.ends_with("_pulseCache.plist")) {
            const auto cache = platform::Json::parse(bytes, nullptr, false);
            EXPECT_TRUE(cache.is_object()) << bytes;
            if (!cache.is_object() || !cache.contains("body")) continue;
            for (const auto& e : cache["body"].value("event", platform::Json::array()))
                out.events.insert(e["self.event_id"].get<std::string>());
            for (const auto& t : cache["body"].value("terminate", platform::Json::array()))
                out.sessions.insert(t["self.session_id"].get<std::string>());
        } else if (name != "exchangeIdentity.json") {
            out.otherFiles.push_back(name);
        }
    }
    return out;
}

std::size_t duplicates(const std::multiset<std::string>& values) {
    return values.size() - std::set<std::string>(values.begin(), values.end()).size();
}

class CrashCapture : public ::testing::Test {
  protected:
    fs::path root = fs::temp_directory_path() /
                    ("hs-pulse-crash-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "Info.json")
            << R"({"CFBundleIdentifier": "org.test.crash", "CFBundleVersion": "2.1"})";
    }
    void TearDown() override { fs::remove_all(root); }
};

}  // namespace

TEST_F(CrashCapture, ACrashIsRecordedAtTheNextStartWithItsStack) {
    struct Case {
        const char* kind;
        int signal;
        const char* reason;
        const char* function;
    };
    for (Case c : {Case{"segv", SIGSEGV, "Application received signal SIGSEGV",
                        "pulseChildWriteThroughNull"},
                   Case{"abort", SIGABRT, "Application received signal SIGABRT", "pulseChildAbort"},
                   Case{"exception", SIGABRT, "no more widgets", "pulseChildThrow"}}) {
        SCOPED_TRACE(c.kind);
        ChildRun crash = runChild({root.string(), "crash", c.kind});
        ASSERT_TRUE(WIFSIGNALED(crash.status));
        EXPECT_EQ(WTERMSIG(crash.status), c.signal);  // the default action still ends it

        ChildRun report = runChild({root.string(), "report"});
        ASSERT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0);
        EXPECT_EQ(report.out.find(c.reason), 0u) << report.out;
        EXPECT_NE(report.out.find(c.function), std::string::npos) << report.out;
        EXPECT_NE(report.out.find("CPU Type: "), std::string::npos);
        EXPECT_NE(report.out.find("Binary Image: pulse_test_child"), std::string::npos);
        EXPECT_EQ(report.out.find("----"), report.out.rfind("----"));  // one record

        // Recorded once: the next start finds it in the cache, not a second time.
        ChildRun again = runChild({root.string(), "report"});
        EXPECT_EQ(again.out, report.out);
        fs::remove_all(root / "home");
    }
}

TEST_F(CrashCapture, WithAnalyticsOffACrashWritesNothing) {
    ChildRun crash = runChild({root.string(), "crash-off", "segv"});
    ASSERT_TRUE(WIFSIGNALED(crash.status));
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    const fs::path caches = root / "home" / "Library" / "Caches";
    EXPECT_FALSE(fs::exists(caches / ".org.test.crash_pulseCrash"));
    ChildRun report = runChild({root.string(), "report"});
    EXPECT_EQ(report.out, "");
}

TEST_F(CrashCapture, ACrashOfAnotherVersionIsDropped) {
    runChild({root.string(), "crash", "segv"});
    std::ofstream(root / "app" / "Info.json")
        << R"({"CFBundleIdentifier": "org.test.crash", "CFBundleVersion": "2.2"})";
    ChildRun report = runChild({root.string(), "report"});
    EXPECT_EQ(report.out, "");
}

// The cache file is replaced atomically: killed at any moment, the writer leaves the old
// or the new file, and every event it had written is still there.
TEST_F(CrashCapture, KilledDuringCacheWritesNothingIsLost) {
    const fs::path cache =
        root / "home" / "Library" / "Caches" / ".org.test.crash_pulseCache.plist";
    std::mt19937 draw(12345);
    std::size_t known = 0;
    for (int trial = 0; trial < 200; ++trial) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execl(PULSE_CHILD, PULSE_CHILD, root.c_str(), "churn", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The first writer gets to write once, however slowly it starts (sanitizer
        // builds start slowly), so later trials have written events to keep.
        for (int waited = 0; trial == 0 && !fs::exists(cache) && waited < 1000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + draw() % 60000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial;

        if (!fs::exists(cache)) {
            ASSERT_EQ(known, 0u) << "trial " << trial;
            continue;
        }
        std::ifstream in(cache);
        std::stringstream text;
        text << in.rdbuf();
        platform::Json file = platform::Json::parse(text.str(), nullptr, false);
        ASSERT_TRUE(file.is_object()) << "trial " << trial << ": " << text.str();
        std::set<int> ids;
        for (const auto& e : file["body"]["event"])
            ids.insert(std::stoi(e["self.event_id"].get<std::string>()));
        ASSERT_GE(ids.size(), known) << "trial " << trial;
        ASSERT_TRUE(ids.empty() ||
                    (*ids.begin() == 0 && *ids.rbegin() == static_cast<int>(ids.size()) - 1))
            << "trial " << trial;
        known = ids.size();
    }
    EXPECT_GT(known, 0u);
    EXPECT_FALSE(fs::exists(cache.string() + ".damaged"));
}

// Packing hands the records from the cache file to an envelope exactly once: killed
// between any two of its steps, the next start finds each record either in the cache
// (and packs it then) or in an envelope, never in both, and no half-written file stays.
TEST_F(CrashCapture, KilledAtEachStepOfPackingEveryRecordIsPackedOnce) {
    const fs::path caches = root / "home" / "Library" / "Caches";
    for (const char* step : {"envelope-written", "cache-marked", "envelope-placed"}) {
        SCOPED_TRACE(step);
        ChildRun killed = runChild({root.string(), "pack", step});
        ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL);
        ChildRun settled = runChild({root.string(), "settle"});
        ASSERT_TRUE(WIFEXITED(settled.status) && WEXITSTATUS(settled.status) == 0);

        const Recorded recorded = recordedUnder(caches);
        EXPECT_EQ(recorded.events, (std::multiset<std::string>{"first", "second", "third"}));
        EXPECT_EQ(recorded.sessions.size(), 1u);  // the session the killed run ended
        EXPECT_TRUE(recorded.otherFiles.empty()) << recorded.otherFiles.front();
        EXPECT_FALSE(fs::exists(caches / ".org.test.crash_pulseCache.plist"));
        fs::remove_all(root / "home");
    }
}

// Killed at random while it records, ends sessions and packs them: every record written
// before the kill is in exactly one place, the next start removes what the kill cut
// short, and no record is packed twice.
TEST_F(CrashCapture, KilledWhilePackingNoRecordIsLostOrPackedTwice) {
    const fs::path caches = root / "home" / "Library" / "Caches";
    std::mt19937 draw(4242);
    constexpr int kTrials = 120;
    for (int trial = 0; trial < kTrials; ++trial) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            const std::string name = std::to_string(trial);
            ::execl(PULSE_CHILD, PULSE_CHILD, root.c_str(), "churn-pack", name.c_str(),
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + draw() % 60000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial;
    }
    ChildRun settled = runChild({root.string(), "settle"});
    ASSERT_TRUE(WIFEXITED(settled.status) && WEXITSTATUS(settled.status) == 0);

    const Recorded recorded = recordedUnder(caches);
    EXPECT_EQ(duplicates(recorded.events), 0u);
    EXPECT_EQ(duplicates(recorded.sessions), 0u);
    EXPECT_TRUE(recorded.otherFiles.empty()) << recorded.otherFiles.front();
    // Each run's events are numbered from 0: those it wrote before the kill are a run
    // without gaps (only the last, never written, may be missing).
    std::map<int, std::set<int>> byTrial;
    for (const auto& id : recorded.events) {
        const auto dash = id.find('-');
        byTrial[std::stoi(id.substr(0, dash))].insert(std::stoi(id.substr(dash + 1)));
    }
    for (const auto& [trial, numbers] : byTrial)
        EXPECT_EQ(*numbers.rbegin(), static_cast<int>(numbers.size()) - 1) << "trial " << trial;
    EXPECT_GT(recorded.envelopes, 0u);
}
