// Crash capture: handlers for fatal signals and uncaught C++ exceptions that write a
// crash file, and the reading of that file at the next start.
//
// A crashed process may hold any lock and have any memory damaged, so the handlers do
// only async-signal-safe work: they write the reason, the raw return addresses (as image
// and offset) and the text prepared at installation (app version, image information)
// into a file opened at installation, rename it into place, restore the default action
// and re-raise. The next start reads the file, names the functions from the images'
// symbol tables and records the crash as an error record (PulseInternal).
//
// install() is called once from any thread; the handlers run on the crashing thread (the
// installing thread gets an alternate signal stack, so a stack overflow is caught too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

class PAUncaughtExceptionHandler {
  public:
    struct Frame {
        std::uint64_t address = 0;  // in the crashed process
        std::uint64_t offset = 0;   // from the image's load address
        std::string image;          // file path, empty when unknown
    };

    struct Crash {
        double time = 0;
        std::string appVersion;
        std::uint64_t pc = 0;  // a signal's faulting instruction
        std::string name;      // "signalRaisedException" or the exception's type
        std::string reason;    // "Application received signal SIGSEGV" or what()
        platform::Json imageInfo = platform::Json::object();
        std::vector<Frame> frames;

        // Symbol lines of the stack, one per frame.
        std::vector<std::string> callStackSymbols() const;
        // The error record's text: reason, addresses and "(" + the stack lines + ")".
        std::string errorText() const;
    };

    // Installs the handlers for SIGABRT, SIGILL, SIGSEGV, SIGFPE and SIGBUS and the
    // terminate handler, replacing earlier ones; later calls do nothing.
    static void install();
    // Renders the prepared text again with the new version.
    static void appVersionChanged();
    // While suspended (analytics switched off) the handlers write no crash file.
    static void setSuspended(bool suspended);

    // The crash written by an earlier run, or nothing. A damaged file is set aside.
    static std::optional<Crash> takePendingCrash();
    static void discardPendingCrash();
    static std::filesystem::path crashFilePath();

    // Signal numbers to the names used in messages.
    static const std::map<int, std::string>& signals();
    // The image information of the main executable ("image_name", "image_base_address",
    // "slide_address", "binary_uuid", "cpu_arch").
    static platform::Json imageInfo();
};
