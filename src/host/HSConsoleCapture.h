// Puts the page's console on the shell's log: every console.log, info, warn, error and
// debug call of a top-level page, every uncaught exception and every unhandled promise
// rejection becomes one log line with its level, source file and line:
//
//   console.error app.js:12: could not save the draft
//   console.error app.js:30: Uncaught TypeError: null is not an object
//
// A script that runs at the start of every page wraps the console (the original is still
// called, so the web inspector sees the messages too) and posts each message to the
// script message handler "hsconsole". Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/WebView.h"

class HSConsoleCapture {
  public:
    // The message handler's name and the script that feeds it.
    static constexpr const char* kHandlerName = "hsconsole";
    static const std::string& pageScript();

    // Registers the handler and the script on the view; from then on the console of
    // every page it loads goes to the log.
    static void install(platform::WebView& view);

    // The log line for one message the page script posted ({"level", "source", "line",
    // "message"}); nothing for a message that is not one. A line number below 1 is an
    // unknown one and left out ("console.log app.js: ..."), an empty source is "-".
    // Control characters in the text are escaped, so a message is always one line.
    static std::optional<std::string> lineFor(const std::string& body);
};
