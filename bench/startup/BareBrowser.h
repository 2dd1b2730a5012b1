// The bare reference of the start-up benchmark: what a minimal embedder of WebKitGTK
// 4.1 on GTK 3 does to show a page, with nothing of the shell. One window (the shell's
// size), one web view with the default web context and settings; when the page has
// loaded it reads the page's report expression, as the shell's --report does, prints its
// value on stdout, and quits. Runs on the main thread of its own process.
#pragma once

#include <string>

// Shows the page at `uri`, prints the text value of `expression` once it has loaded and
// returns 0; returns 2 without a display and 3 when the load fails.
int runBareBrowser(const std::string& uri, const std::string& expression);
