/*
 * Checks HSUserAgentUtil's user-agent lock and its stored original user agent. acquireLock hands
 * the token to the callback at once when the lock is free, and otherwise holds the callback until
 * releaseLock passes the lock on. Tokens rise by one per grant. A token that is not the holder's
 * stops the program, whether it comes through releaseLock or setUserAgent. originalUserAgent
 * stores the web view's agent in user defaults and reuses it until a locale-change notification
 * forces a fresh check.
 */
#include "host/HSUserAgentUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"
#include "support/CaptureLog.h"
#include "support/ScriptedWebView.h"

namespace {

using testing_support::CaptureLog;
using testing_support::FatalStop;

TEST(UserAgentLock, SecondHolderWaitsForTheFirstRelease) {
    CaptureLog log;
    std::int64_t first = 0;
    std::int64_t second = 0;
    HSUserAgentUtil::acquireLock([&](std::int64_t t) { first = t; });
    ASSERT_GT(first, 0);  // granted at once
    // The lock is held, so this callback waits and second stays 0.
    HSUserAgentUtil::acquireLock([&](std::int64_t t) { second = t; });
    EXPECT_EQ(second, 0);

    HSUserAgentUtil::setUserAgent("UA one", first);
    EXPECT_EQ(HSUserAgentUtil::registeredUserAgent(), "UA one");
    // releaseLock takes the token by reference and zeroes it. It then grants the lock to the
    // waiting callback and logs the token it gave.
    HSUserAgentUtil::releaseLock(first);
    EXPECT_EQ(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(log.contains(platform::format("Gave lock %ld", second)));

    HSUserAgentUtil::releaseLock(first);  // zero token: nothing
    const std::int64_t secondToken = second;
    HSUserAgentUtil::releaseLock(second);
    EXPECT_EQ(second, 0);
    std::int64_t third = 0;
    HSUserAgentUtil::acquireLock([&](std::int64_t t) { third = t; });
    EXPECT_EQ(third, secondToken + 1);  // the lock was free again: granted at once
    HSUserAgentUtil::releaseLock(third);
}

// The fatal stop's message names the given token and the expected one. Once the lock is free,
// every token is wrong for setUserAgent.
TEST(UserAgentLock, WrongTokenIsFatal) {
    CaptureLog log;
    std::int64_t held = 0;
    HSUserAgentUtil::acquireLock([&](std::int64_t t) { held = t; });
    // Adding 41 only makes a token that differs from the one held.
    std::int64_t stale = held + 41;
    const std::string expected = platform::format("Got token %ld, expected %ld", stale, held);
    try {
        HSUserAgentUtil::releaseLock(stale);
        FAIL() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.what(), expected);
    }
    EXPECT_THROW(HSUserAgentUtil::setUserAgent("UA", stale), FatalStop);
    HSUserAgentUtil::releaseLock(held);
    EXPECT_THROW(HSUserAgentUtil::setUserAgent("UA", held + 1), FatalStop);  // lock is free
}

TEST(OriginalUserAgent, StoredValueIsReusedUntilTheLocaleChanges) {
    const auto root =
        std::filesystem::temp_directory_path() / ("hs-ua-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "app");
    // A fresh per-process folder is configured before any stored user-agent values are read or
    // written.
    platform::AppFolders::configure(root / "app", root / "home");
    ::setenv("LC_ALL", "en_GB.UTF-8", 1);

    testing_support::ScriptedWebView first;
    first.setCustomUserAgent("Engine/1");
    EXPECT_EQ(HSUserAgentUtil::originalUserAgent(first), "Engine/1");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("Shell-User-Agent"), "Engine/1");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("Shell-User-Agent-Version"),
              HSUserAgentUtil::versionKey());

    // Next launch (cache forgotten), same device and locale: the stored value stands.
    testing_support::ScriptedWebView second;
    second.setCustomUserAgent("Engine/2");
    // The notification drops the in-memory value, as a new launch would. The stored value still
    // matches the version and locale, so it is kept and Engine/2 is ignored.
    platform::NotificationCenter::defaultCenter().post(kCurrentLocaleDidChange);
    EXPECT_EQ(HSUserAgentUtil::originalUserAgent(second), "Engine/1");

    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(HSUserAgentUtil::originalUserAgent(second), "Engine/1");  // still cached
    // After the locale changed, the notification forces a new check, the stored value no longer
    // matches, and the current web view's agent is taken.
    platform::NotificationCenter::defaultCenter().post(kCurrentLocaleDidChange);
    EXPECT_EQ(HSUserAgentUtil::originalUserAgent(second), "Engine/2");
    ::unsetenv("LC_ALL");
    std::filesystem::remove_all(root);
}

}  // namespace
