#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/AppFolders.h"
#include "platform/FileReading.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/URLProtocol.h"
#include "platform/UserDefaults.h"
#include "support/CaptureLog.h"
#include "support/Requests.h"

namespace fs = std::filesystem;
using namespace platform;

TEST(NotificationCenter, SenderFilterAndRemoval) {
    auto& nc = NotificationCenter::defaultCenter();
    int a = 0, b = 0, any = 0;
    int owner = 0;
    nc.addObserver(
        "test.reset", &a, [&](const Notification&) { ++a; }, &owner);
    nc.addObserver(
        "test.reset", &b, [&](const Notification&) { ++b; }, &owner);
    auto token = nc.addObserver("test.reset", nullptr, [&](const Notification&) { ++any; });
    nc.post("test.reset", &a);
    nc.post("test.other", &a);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(any, 1);
    nc.removeOwner(&owner);
    nc.removeObserver(token);
    nc.post("test.reset", &a);
    EXPECT_EQ(a + b + any, 2);
}

TEST(NotificationCenter, ObserverMayRemoveAnotherDuringDelivery) {
    auto& nc = NotificationCenter::defaultCenter();
    int second = 0;
    NotificationCenter::Token t2 = 0;
    auto t1 =
        nc.addObserver("test.remove", nullptr, [&](const Notification&) { nc.removeObserver(t2); });
    t2 = nc.addObserver("test.remove", nullptr, [&](const Notification&) { ++second; });
    nc.post("test.remove");
    EXPECT_EQ(second, 0);
    nc.removeObserver(t1);
}

class TempDir : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("hs-platform-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(TempDir, UserDefaultsPersistAtomicallyAndSurviveJunk) {
    fs::path file = dir / "prefs.json";
    {
        UserDefaults d(file);
        d.setObject("count", 3);
        d.setObject("name", "pulse");
        d.setObject("on", true);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file);
    EXPECT_EQ(again.integerForKey("count"), 3);
    EXPECT_EQ(again.stringForKey("name"), "pulse");
    EXPECT_TRUE(again.boolForKey("on"));
    EXPECT_EQ(again.integerForKey("missing"), 0);
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), file);  // no temp left

    std::ofstream(file) << "{ not json";
    UserDefaults junk(file);
    EXPECT_FALSE(junk.objectForKey("count").has_value());
}

// Writes asked for from several threads at once reach the disk in the order of their
// values: the file ends with every thread's last value, whichever write ran last.
TEST_F(TempDir, LaterWritesKeepTheLatestValuesFromAnyThread) {
    const fs::path file = dir / "soon.json";
    {
        UserDefaults d(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&d, t] {
                for (int i = 1; i <= 200; ++i) {
                    d.setObject("thread" + std::to_string(t), i);
                    if (i % 3 == 0) {
                        d.synchronize();
                    } else {
                        d.synchronizeSoon();
                    }
                }
            });
        }
        for (auto& w : writers) w.join();
        d.setObject("last", "set after every write was asked for");
        d.synchronizeSoon();
    }  // the store's end writes what is still waiting
    UserDefaults again(file);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integerForKey("thread" + std::to_string(t)), 200);
    EXPECT_EQ(again.stringForKey("last"), "set after every write was asked for");
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), file);  // no temp left
}

TEST_F(TempDir, AppFoldersCreateTheHomeAndFindResources) {
    fs::create_directories(dir / "app" / "www" / "img");
    std::ofstream(dir / "app" / "www" / "img" / "logo.png") << "x";
    std::ofstream(dir / "app" / "Info.json") << R"({"CFBundleIdentifier": "org.example.t"})";
    AppFolders::configure(dir / "app", dir / "home");
    EXPECT_EQ(AppFolders::bundleIdentifier(), "org.example.t");
    EXPECT_TRUE(fs::is_directory(AppFolders::cachesPath()));
    EXPECT_TRUE(fs::is_directory(AppFolders::documentsPath()));
    EXPECT_TRUE(fs::is_directory(AppFolders::tmpPath()));
    EXPECT_TRUE(AppFolders::pathForResource("logo.png", "", "www/img").has_value());
    EXPECT_TRUE(AppFolders::pathForResource("logo", "png", "www/img").has_value());
    EXPECT_FALSE(AppFolders::pathForResource("nope.png", "", "www").has_value());
}

namespace {
struct PrefixFilter : URLProtocol {
    std::string prefix;
    explicit PrefixFilter(std::string p) : prefix(std::move(p)) {}
    bool canInitWithRequest(const URLRequest& r) override { return r.url.rfind(prefix, 0) == 0; }
    void startLoading(const URLRequest&, Respond respond) override { respond(URLResponse{}); }
};
}  // namespace

TEST(URLProtocolRegistry, LatestRegisteredFilterIsAskedFirst) {
    auto broad = std::make_shared<PrefixFilter>("http://");
    auto narrow = std::make_shared<PrefixFilter>("http://a/");
    URLProtocolRegistry::registerProtocol(broad);
    URLProtocolRegistry::registerProtocol(narrow);
    EXPECT_EQ(URLProtocolRegistry::protocolForRequest(testing_support::request("http://a/x")),
              narrow);
    EXPECT_EQ(URLProtocolRegistry::protocolForRequest(testing_support::request("http://b/x")),
              broad);
    EXPECT_EQ(URLProtocolRegistry::protocolForRequest(testing_support::request("file:///x")),
              nullptr);
    URLProtocolRegistry::unregisterProtocol(narrow);
    URLProtocolRegistry::unregisterProtocol(broad);
    EXPECT_EQ(URLProtocolRegistry::protocolForRequest(testing_support::request("http://a/x")),
              nullptr);
}

TEST_F(TempDir, OpeningUserDefaultsRemovesStaleTemporaryFilesOnly) {
    const fs::path file = dir / "app.json";
    std::ofstream(file) << R"({"kept": 1})";
    for (const char* name : {"app.json.tmp-a1B2c3", "app.json.tmp-zzzzzz"})
        std::ofstream(dir / name) << "{";
    const char* others[] = {"app.json.tmp-short", "other.json.tmp-a1B2c3", "app.json.bak"};
    for (const char* name : others) std::ofstream(dir / name) << "{";

    UserDefaults defaults(file);
    EXPECT_EQ(defaults.integerForKey("kept"), 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"app.json", "app.json.bak", "app.json.tmp-short",
                                              "other.json.tmp-a1B2c3"}));

    defaults.setObject("more", 2);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).integerForKey("more"), 2);
}

TEST_F(TempDir, ReadsOnlyRegularFilesWithinTheLimit) {
    std::ofstream(dir / "small") << "12345";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    const struct {
        fs::path path;
        std::optional<std::string> text;
        std::string error;
    } cases[] = {
        {dir / "small", "12345", ""},
        {dir / "fifo", std::nullopt, "not a regular file"},
        {dir / "zero", std::nullopt, "not a regular file"},
        {dir, std::nullopt, "not a regular file"},
        {dir / "missing", std::nullopt, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(readRegularFile(c.path, 5, error), c.text) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    std::string error;
    EXPECT_FALSE(readRegularFile(dir / "small", 4, error));
    EXPECT_EQ(error, "larger than 4 bytes");
}

TEST_F(TempDir, TheBundleIdentifierNamesOneFileInItsFolder) {
    fs::create_directories(dir / "app");
    const struct {
        const char* identifier;
        const char* fileName;
    } cases[] = {
        {"org.example.app", "org.example.app"},
        {"../../escaped", "..%2F..%2Fescaped"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a/b%c\td", "a%2Fb%25c%09d"},
        {"..a", "..a"},
    };
    const fs::path home = dir / "home";
    for (const auto& c : cases) {
        std::ofstream(dir / "app" / "Info.json")
            << Json{{"CFBundleIdentifier", c.identifier}}.dump();
        AppFolders::configure(dir / "app", home);
        EXPECT_EQ(AppFolders::bundleIdentifier(), c.identifier);
        EXPECT_EQ(AppFolders::bundleIdentifierAsFileName(), c.fileName);
    }
}

TEST_F(TempDir, WithoutAnIdentifierInTheInfoListTheFallbackNamesTheApp) {
    fs::create_directories(dir / "app");
    // The default home is under $XDG_DATA_HOME: here, inside the test's folder.
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const struct {
        const char* info;
        const char* fallback;
        const char* identifier;
    } cases[] = {
        {R"({"CFBundleIdentifier": "org.example.info"})", "org.example.widget", "org.example.info"},
        {R"({"CFBundleIdentifier": ""})", "org.example.widget", "org.example.widget"},
        {"{}", "org.example.widget", "org.example.widget"},
        {"{}", "", AppFolders::kDefaultIdentifier},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "app" / "Info.json") << c.info;
        AppFolders::configure(dir / "app", {}, c.fallback);
        EXPECT_EQ(AppFolders::bundleIdentifier(), c.identifier) << c.info << " " << c.fallback;
        EXPECT_EQ(AppFolders::homePath(), dir / "data" / "hybridshell" / c.identifier);
    }
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    AppFolders::configure(dir / "app", dir / "home");
}

// App homes and the shared pasteboards live in the shell's folder of the data home.
TEST(ShellDataPath, FollowsTheDataHomeThenTheHomeFolder) {
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    const auto xdg = saved("XDG_DATA_HOME"), home = saved("HOME");
    const struct {
        std::optional<std::string> xdg, home;
        fs::path expected;
    } cases[] = {
        {"/data/x", "/home/u", "/data/x/hybridshell"},
        {"", "/home/u", "/home/u/.local/share/hybridshell"},
        {std::nullopt, "/home/u", "/home/u/.local/share/hybridshell"},
        {std::nullopt, "", fs::temp_directory_path() / "hybridshell"},
        {std::nullopt, std::nullopt, fs::temp_directory_path() / "hybridshell"},
    };
    Pasteboard::setDirectory({});
    for (const auto& c : cases) {
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(AppFolders::shellDataPath(), c.expected) << c.xdg.value_or("-");
        EXPECT_EQ(Pasteboard::directory(), c.expected / "pasteboards");
    }
    put("XDG_DATA_HOME", xdg);
    put("HOME", home);
}

TEST_F(TempDir, AnInfoListThatCannotBeReadIsLoggedAndLeftOut) {
    fs::create_directories(dir / "app");
    testing_support::CaptureLog log;
    fs::create_symlink("/dev/zero", dir / "app" / "Info.json");
    AppFolders::configure(dir / "app", dir / "home");
    EXPECT_EQ(AppFolders::infoDictionary(), Json::object());
    EXPECT_TRUE(log.contains("cannot be read (not a regular file)"));
}

TEST_F(TempDir, UserDefaultsSetADamagedStoreAside) {
    fs::path file = dir / "prefs.json";
    std::ofstream(file) << "{ not json";
    UserDefaults junk(file);
    EXPECT_FALSE(junk.objectForKey("count").has_value());
    junk.setObject("count", 1);
    ASSERT_TRUE(junk.synchronize());
    std::ifstream aside(file.string() + ".damaged");
    std::string kept((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(kept, "{ not json");
}
