#include <gtest/gtest.h>

#include "platform/SharedLibrary.h"

using platform::SharedLibrary;

TEST(SharedLibrary, TakesFunctionsByNameAndSaysWhatIsMissing) {
    SharedLibrary zlib("libz.so.1");
    ASSERT_TRUE(zlib.loaded()) << zlib.error();
    const char* (*version)() = nullptr;
    ASSERT_TRUE(zlib.take(version, "zlibVersion"));
    EXPECT_EQ(version()[0], '1');

    void (*missing)() = nullptr;
    EXPECT_FALSE(zlib.take(missing, "noSuchFunction"));
    EXPECT_FALSE(zlib.loaded());
    EXPECT_EQ(zlib.error(), "libz.so.1 lacks noSuchFunction");

    SharedLibrary absent("libhs-no-such-library.so.7");
    EXPECT_FALSE(absent.loaded());
    EXPECT_EQ(absent.error().rfind("libhs-no-such-library.so.7 could not be loaded: ", 0), 0u);
    EXPECT_FALSE(absent.take(version, "zlibVersion"));
    EXPECT_EQ(version, nullptr);
}
