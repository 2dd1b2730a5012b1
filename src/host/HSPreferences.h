// How the host reads preference values: config.xml gives text, and the platform reads
// "true"/"false" and numbers out of text its own way. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/WebView.h"

// Text is true when, after leading white space, an optional sign and zeros, its first
// character is "Y", "y", "T", "t" or a digit 1 to 9. Booleans and numbers read as such.
bool preferenceBool(const platform::Json& value);
bool preferenceBool(const std::string& text);
// The leading decimal number of a text (0 when there is none); numbers as they are.
double preferenceNumber(const platform::Json& value);
// "page" 0, "column" 1, in any letter case; anything else 0.
long paginationBreakingMode(const platform::Json& value);
// "unpaginated" 0, "lefttoright" 1, "toptobottom" 2, "bottomtotop" 3, "righttoleft" 4,
// in any letter case; anything else 0.
long paginationMode(const platform::Json& value);
// "#rrggbb" or "#rrggbbaa" (hexadecimal digits in any letter case, white space around
// allowed) as a colour; anything else nothing.
std::optional<platform::Color> preferenceColor(const platform::Json& value);
