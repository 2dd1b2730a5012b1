// Text placed inside a quoted string literal of a script the shell evaluates in the
// page (a URL handed to the page, an alert's text). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

// Escapes backslashes, both quote characters, line breaks and the two characters
// (U+2028, U+2029) that end a line in script, so the text cannot end the literal and
// run as script of its own. Text without them comes back unchanged.
std::string hs_escapedForScriptString(std::string_view text);
