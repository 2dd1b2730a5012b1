// Shared set-up of the shell's fuzz targets: log lines are dropped (the parsers log every
// rejection, which would flood the run), and platform::fatal throws FatalStop instead of
// aborting, so a stop the product means to make on bad input is an expected outcome,
// not a crash.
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
