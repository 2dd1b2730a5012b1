/*
 * Checks how HSFilesystemURL::fileSystemURLWithString splits a URL into a file system name and a
 * full path. The path is percent-decoded, loses its trailing slash, and has its dot segments
 * resolved, escaped ones included, before the name is read. An hsfile URL on localhost yields both
 * parts. Another host or scheme still yields an object, but with neither part, except
 * assets-library, whose scheme becomes the name. Text that is not a URL, including the empty
 * string, yields no object.
 */
#include "bridge/HSFilesystemURL.h"

#include <gtest/gtest.h>

namespace {

TEST(HSFilesystemURL, ParsesFileSystemNameAndFullPath) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
        std::optional<std::string> fullPath;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {"hsfile://localhost/persistent/", "persistent", ""},
        {"hsfile://localhost/persistent", "persistent", ""},
        {"hsfile://localhost/persistent/a/b", "persistent", "/a/b"},
        {"hsfile://localhost/persistent/a/b/", "persistent", "/a/b"},
        {"hsfile://localhost/persistent/a%20b?x=1", "persistent", "/a b?x=1"},
        {"hsfile://localhost/temporary/%C3%A9t%C3%A9.txt", "temporary", "/\u00e9t\u00e9.txt"},
        {"hsfile://localhost/", none, ""},
        {"hsfile://otherhost/persistent/a", none, none},
        {"http://localhost/persistent/a", none, none},
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", "assets-library",
         "/asset/asset.JPG?id=1&ext=JPG"},
        // Escaped dots are dot segments too: they are resolved before the name is read.
        {"hsfile://localhost/persistent/%2e%2e/x", "x", ""},
        {"hsfile://localhost/persistent/a/%2E%2e/b", "persistent", "/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = HSFilesystemURL::fileSystemURLWithString(c.text);
        // ASSERT rather than EXPECT, because the next two lines dereference url; a case that fails
        // to parse must stop here.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->fileSystemName(), c.name);
        EXPECT_EQ(url->fullPath(), c.fullPath);
    }
    // absoluteURL comes back percent-decoded as well, so %20 reads as a space, just as it does in
    // fullPath.
    EXPECT_EQ(HSFilesystemURL::fileSystemURLWithString("hsfile://localhost/persistent/a%20b")
                  ->absoluteURL(),
              "hsfile://localhost/persistent/a b");
    EXPECT_FALSE(HSFilesystemURL::fileSystemURLWithString("not a url"));
    EXPECT_FALSE(HSFilesystemURL::fileSystemURLWithString(""));
}

}  // namespace
