#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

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
