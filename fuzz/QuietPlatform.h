// Shared set-up of the shell's fuzz targets, run once before the first input (each
// target includes this header once, so it defines libFuzzer's initialiser): log lines
// are dropped (the parsers log every rejection, which would flood the run), and
// platform::fatal throws FatalStop instead of aborting, so a stop the product means to
// make on bad input is an expected outcome, not a crash.
#pragma once

#include <string>
#include <string_view>

#include "platform/Log.h"

struct FatalStop {
    std::string text;
};

inline void quietPlatform() {
    platform::setLogSink([](std::string_view) {});
    platform::setFatalHandler([](std::string_view text) { throw FatalStop{std::string(text)}; });
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietPlatform();
    return 0;
}
