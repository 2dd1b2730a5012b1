/*
 * Checks HSLocalFileGuard, which refuses a file: URL whose path falls outside the folders it was
 * built with, and answers a refused load with status 403. The test builds a throwaway tree in the
 * temp folder and runs a table of URLs through canInitWithRequest, where true means refused.
 */
#include "host/HSLocalFileGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/CaptureLog.h"
#include "support/Requests.h"

namespace fs = std::filesystem;

using testing_support::request;

TEST(HSLocalFileGuard, KeepsFileRequestsInsideTheAppFolders) {
    // The process id keeps concurrent runs apart, and remove_all clears any tree an earlier run
    // left behind.
    const fs::path tmp = fs::temp_directory_path() / ("hs-guard-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "app" / "www");
    fs::create_directories(tmp / "home" / "Documents");
    // appendix begins with the same letters as app. Refusing it shows that the guard compares
    // whole path parts and not a plain string prefix.
    fs::create_directories(tmp / "appendix");
    std::ofstream(tmp / "app" / "www" / "a b.js") << "x";
    std::ofstream(tmp / "appendix" / "secret") << "x";
    // The link sits inside app/www but points into appendix, so its refusal shows the target is
    // resolved before the check.
    fs::create_symlink(tmp / "appendix" / "secret", tmp / "app" / "www" / "link");

    HSLocalFileGuard guard({tmp / "app", tmp / "home"});
    const std::string base = "file://" + tmp.string();
    struct Case {
        std::string url;
        bool refused;
    } cases[] = {
        {base + "/app/www/a%20b.js", false},
        {base + "/home/Documents/new.db", false},  // need not exist yet
        {base + "/app/www/../../appendix/secret", true},
        {base + "/appendix/secret", true},  // a sibling sharing the root's prefix
        {base + "/app/www/link", true},     // a link out of the app folder
        {"file:///etc/passwd", true},
        {"file:///!hs_exec?rc=1", false},  // the bridge's request form
        {"file:///etc/passwd%00.js", true},
        {"https://example.com/etc/passwd", false},  // not a file: URL
    };
    testing_support::CaptureLog log;
    for (const auto& c : cases)
        EXPECT_EQ(guard.canInitWithRequest(request(c.url)), c.refused) << c.url;
    EXPECT_TRUE(log.contains("ERROR local file access refused: url='file:///etc/passwd'"));

    int status = 0;
    // startLoading answers through the callback, and a refused path gets status 403.
    guard.startLoading(request("file:///etc/passwd"), [&](const platform::URLResponse& response) {
        status = response.statusCode;
    });
    EXPECT_EQ(status, 403);
    fs::remove_all(tmp);
}
